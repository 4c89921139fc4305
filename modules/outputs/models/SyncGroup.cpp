#include "modules/outputs/models/SyncGroup.h"

#include <QJsonObject>

SyncGroup SyncGroup::house()
{
    return SyncGroup{QString::fromLatin1(kHouseId), QStringLiteral("House")};
}

QJsonObject SyncGroup::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

SyncGroup SyncGroup::fromJson(const QJsonObject &json)
{
    return SyncGroup{json.value(QLatin1String("id")).toString(), json.value(QLatin1String("name")).toString()};
}
