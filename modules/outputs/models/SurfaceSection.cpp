#include "modules/outputs/models/SurfaceSection.h"

#include "modules/core/config/NewId.h"

#include <QJsonObject>

#include <algorithm>

SurfaceSection SurfaceSection::make(const QString &role, int tilesWide, int tilesHigh)
{
    return SurfaceSection{newId(), role, tilesWide, tilesHigh};
}

QJsonObject SurfaceSection::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("role"), role}, {QStringLiteral("tilesWide"), tilesWide},
            {QStringLiteral("tilesHigh"), tilesHigh}};
}

SurfaceSection SurfaceSection::fromJson(const QJsonObject &json)
{
    SurfaceSection section;
    section.id = json.value(QLatin1String("id")).toString();
    if (section.id.isEmpty())
        section.id = newId();
    section.role = json.value(QLatin1String("role")).toString();
    section.tilesWide = std::max(json.value(QLatin1String("tilesWide")).toInt(0), 0);
    section.tilesHigh = std::max(json.value(QLatin1String("tilesHigh")).toInt(1), 1);
    return section;
}

bool isUnassignedRun(const SurfaceSection &section)
{
    return section.id == QLatin1String(kUnassignedRunId);
}
