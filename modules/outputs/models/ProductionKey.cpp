#include "modules/outputs/models/ProductionKey.h"

#include "modules/outputs/models/SyncGroup.h"

std::string productionKey(const QString &canvasId, const QString &group)
{
    if (canvasId.isEmpty())
        return {};
    const QString groupId = group.isEmpty() ? QString::fromLatin1(SyncGroup::kHouseId) : group;
    return (canvasId + QLatin1Char('#') + groupId).toStdString();
}

std::pair<QString, QString> splitProductionKey(const std::string &key)
{
    const QString text = QString::fromStdString(key);
    const QString house = QString::fromLatin1(SyncGroup::kHouseId);
    const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
    if (hash <= 0)
        return {text, house};
    const QString group = text.mid(hash + 1);
    return {text.left(hash), group.isEmpty() ? house : group};
}
