#include "modules/outputs/models/ProductionKey.h"

#include "modules/outputs/models/SyncGroup.h"

QString productionGroup(const QString &group)
{
    return group.isEmpty() ? QString::fromLatin1(SyncGroup::kHouseId) : group;
}

std::string productionKey(const QString &canvasId, const QString &group)
{
    if (canvasId.isEmpty())
        return {};
    return (canvasId + QLatin1Char('#') + productionGroup(group)).toStdString();
}

std::pair<QString, QString> splitProductionKey(const std::string &key)
{
    const QString text = QString::fromStdString(key);
    const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
    if (hash <= 0)
        return {text, productionGroup(QString())};
    return {text.left(hash), productionGroup(text.mid(hash + 1))};
}
