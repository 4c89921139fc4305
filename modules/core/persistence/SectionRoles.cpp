#include "modules/core/persistence/SectionRoles.h"

#include "modules/core/logging/CoreLogging.h"

#include <QSet>

namespace {

constexpr QLatin1String kRolePrefix("role:");

// Enough of the id for the operator to tell two unresolved targets apart.
constexpr qsizetype kUnresolvedIdLength = 8;

} // namespace

QString sectionRoleForSave(const SectionRoles *roles, const QString &canvasId, const QString &sectionId,
                           bool *unresolved)
{
    if (unresolved)
        *unresolved = false;
    if (sectionId.startsWith(kRolePrefix))
        return sectionId.mid(kRolePrefix.size());

    const QString role = roles ? roles->roleOf(canvasId, sectionId) : QString();
    if (!role.isEmpty())
        return role;

    if (unresolved)
        *unresolved = true;
    return QStringLiteral("Unresolved ") + sectionId.left(kUnresolvedIdLength);
}

QString sectionIdForLoad(const SectionRoles *roles, const QString &canvasId, const QString &role)
{
    if (roles) {
        const QString sectionId = roles->sectionOf(canvasId, role);
        if (!sectionId.isEmpty())
            return sectionId;
        qCWarning(svlCoreConfig) << "section role" << role << "is unbound on canvas" << canvasId;
    }
    return QString(kRolePrefix) + role;
}

QList<QString> repairSectionRoles(const QList<QString> &roles)
{
    QSet<QString> given;
    QList<QString> result;
    result.reserve(roles.size());
    for (qsizetype i = 0; i < roles.size(); ++i) {
        const QString &role = roles.at(i);
        // Only blankness is judged on the trimmed text; a named role is kept
        // exactly as the operator typed it.
        const QString base = role.trimmed().isEmpty() ? QStringLiteral("Section %1").arg(i + 1) : role;
        QString name = base;
        for (int suffix = 2; given.contains(name); ++suffix)
            name = QStringLiteral("%1 %2").arg(base).arg(suffix);
        given.insert(name);
        result.append(name);
    }
    return result;
}
