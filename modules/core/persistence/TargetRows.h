#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class SectionRoles;

// The stored form of one output target: a canvas and, for one section of an
// LED canvas, the section's role. Content is shared by every venue while
// section ids are one venue's, so a zone is stored by role and resolved again
// when it is loaded.
struct TargetRow
{
    QString canvasId;
    // Null for the whole canvas; otherwise the role text.
    QVariant sectionRole;
    // The key named a section whose role was not found; sectionRole then
    // holds the placeholder that sectionRoleForSave gives.
    bool unbound = false;
};

// The row for an output key: a whole canvas (also a key without a known
// prefix) or a zone. Nothing for an empty key or a key of a bus or a layer.
std::optional<TargetRow> targetRowFromKey(const QString &key, const SectionRoles *roles);

// The output key for a stored row: the canvas key for a null role, else the
// zone key of the section that holds the role ("role:" and the role when the
// active venue has none).
QString targetKeyFromRow(const QString &canvasId, const QVariant &sectionRole, const SectionRoles *roles);
