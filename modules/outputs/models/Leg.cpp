#include "modules/outputs/models/Leg.h"

#include <QJsonObject>

QJsonObject Leg::toJson() const
{
    return {{QStringLiteral("physicalOutputId"), physicalOutputId},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("fitMode"), fitMode}};
}

Leg Leg::fromJson(const QJsonObject &json)
{
    Leg leg;
    leg.physicalOutputId = json.value(QLatin1String("physicalOutputId")).toString();
    leg.enabled = json.value(QLatin1String("enabled")).toBool(true);
    leg.fitMode = json.value(QLatin1String("fitMode")).toInt(0);
    return leg;
}
