#include "modules/core/persistence/TargetRows.h"

#include "engine/ctl/OutputId.h"
#include "modules/core/persistence/SectionRoles.h"

std::optional<TargetRow> targetRowFromKey(const QString &key, const SectionRoles *roles)
{
    if (key.isEmpty())
        return std::nullopt;
    const ctl::OutputId output = ctl::OutputId::fromKey(key.toStdString());
    const QString id = QString::fromStdString(output.id);
    switch (output.kind) {
    case ctl::OutputId::Canvas:
        return TargetRow{id, QVariant(), false};
    case ctl::OutputId::Zone: {
        const qsizetype hash = id.lastIndexOf(QLatin1Char('#'));
        const QString canvasId = hash < 0 ? id : id.left(hash);
        const QString sectionId = hash < 0 ? QString() : id.mid(hash + 1);
        bool unbound = false;
        const QString role = sectionRoleForSave(roles, canvasId, sectionId, &unbound);
        return TargetRow{canvasId, QVariant(role), unbound};
    }
    default:
        return std::nullopt;
    }
}

QString targetKeyFromRow(const QString &canvasId, const QVariant &sectionRole, const SectionRoles *roles)
{
    if (sectionRole.isNull())
        return QString::fromStdString(ctl::OutputId{ctl::OutputId::Canvas, canvasId.toStdString()}.toKey());
    const QString sectionId = sectionIdForLoad(roles, canvasId, sectionRole.toString());
    return QString::fromStdString(ctl::OutputId::zone(canvasId.toStdString(), sectionId.toStdString()).toKey());
}
