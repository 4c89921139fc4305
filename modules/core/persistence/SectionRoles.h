#pragma once

#include <QList>
#include <QString>

// Translates between the sections of a canvas's LED surfaces and their role
// names. Section ids belong to one venue while content is shared by every
// venue, so content stores a section target by role and resolves it again in
// whichever venue is active.
class SectionRoles
{
public:
    virtual ~SectionRoles() = default;

    // The role of that section on the canvas; a null QString when the canvas
    // or the section does not exist.
    virtual QString roleOf(const QString &canvasId, const QString &sectionId) const = 0;

    // The id of the canvas's section that has the role; a null QString when
    // none has.
    virtual QString sectionOf(const QString &canvasId, const QString &role) const = 0;

    // More than one section of the canvas has the role.
    virtual bool isConflicted(const QString &canvasId, const QString &role) const = 0;

protected:
    SectionRoles() = default;
    SectionRoles(const SectionRoles &) = default;
    SectionRoles &operator=(const SectionRoles &) = default;
};

// The role to store for a section target. A target already in the "role:"
// form keeps its role; a section without a role is stored as "Unresolved "
// and the start of its id, and *unresolved (when given) is set. A null roles
// pointer resolves nothing.
QString sectionRoleForSave(const SectionRoles *roles, const QString &canvasId, const QString &sectionId,
                           bool *unresolved);

// The section id to use for a stored role. A role without a section in the
// active venue comes back as "role:" and the role, so that it survives the
// next save unchanged.
QString sectionIdForLoad(const SectionRoles *roles, const QString &canvasId, const QString &role);

// Role names of one surface's sections, in section order, made usable: a
// blank role becomes "Section <n>" and a repeated name gets " 2", " 3", ...
// until it is unique on the surface. Same length as the input.
QList<QString> repairSectionRoles(const QList<QString> &roles);
