#include "modules/outputs/models/Cabinet.h"

#include <QJsonObject>

QJsonObject Cabinet::toJson() const
{
    return {{QStringLiteral("pixelW"), pixelW}, {QStringLiteral("pixelH"), pixelH},
            {QStringLiteral("pitchMm"), pitchMm}};
}

Cabinet Cabinet::fromJson(const QJsonObject &json)
{
    Cabinet cabinet;
    cabinet.pixelW = json.value(QLatin1String("pixelW")).toInt(0);
    cabinet.pixelH = json.value(QLatin1String("pixelH")).toInt(0);
    cabinet.pitchMm = json.value(QLatin1String("pitchMm")).toDouble(0.0);
    return cabinet;
}
