#include "modules/outputs/models/SurfaceMapping.h"

#include "modules/outputs/models/SurfaceGeometry.h"
#include "modules/outputs/models/WideMeasure.h"

#include <QJsonObject>

#include <algorithm>
#include <cstdint>

bool SurfaceMapping::isComplete() const
{
    return cabinetsPerRow > 0 && rows > 0 && originX >= 0 && originY >= 0;
}

QJsonObject SurfaceMapping::toJson() const
{
    return {{QStringLiteral("cabinetsPerRow"), cabinetsPerRow}, {QStringLiteral("rows"), rows},
            {QStringLiteral("originX"), originX},               {QStringLiteral("originY"), originY},
            {QStringLiteral("rasterW"), rasterW},               {QStringLiteral("rasterH"), rasterH}};
}

SurfaceMapping SurfaceMapping::fromJson(const QJsonObject &json)
{
    SurfaceMapping mapping;
    mapping.cabinetsPerRow = std::clamp(json.value(QLatin1String("cabinetsPerRow")).toInt(0), 0, kMaxCount);
    mapping.rows = std::clamp(json.value(QLatin1String("rows")).toInt(0), 0, kMaxCount);
    mapping.originX = json.value(QLatin1String("originX")).toInt(0);
    mapping.originY = json.value(QLatin1String("originY")).toInt(0);
    mapping.rasterW = std::max(json.value(QLatin1String("rasterW")).toInt(0), 0);
    mapping.rasterH = std::max(json.value(QLatin1String("rasterH")).toInt(0), 0);
    return mapping;
}

QList<MappingQuad> mappingQuads(const SurfaceGeometry &geometry, const SurfaceMapping &mapping)
{
    if (!geometry.isCabinetConfigured() || !mapping.isComplete())
        return {};
    const std::int64_t length = geometry.lengthCabinets();
    const std::int64_t height = geometry.resolution().height();
    const std::int64_t pixelW = geometry.cabinet.pixelW;
    if (length < 1 || height < 1)
        return {};

    QList<MappingQuad> quads;
    for (std::int64_t i = 0; i < mapping.rows; ++i) {
        const std::int64_t first = std::int64_t{mapping.cabinetsPerRow} * i;
        if (first >= length)
            break;
        const std::int64_t count = std::min(length, first + mapping.cabinetsPerRow) - first;
        const std::int64_t sourceX = first * pixelW;
        const std::int64_t width = count * pixelW;
        const std::int64_t targetY = mapping.originY + i * height;
        // A fold whose far edges leave the int range cannot be drawn: none
        // of it is, rather than a wrapped part.
        if (!wide::fitsInt(sourceX + width) || !wide::fitsInt(mapping.originX + width)
            || !wide::fitsInt(targetY + height))
            return {};
        quads.append(MappingQuad{QRect(int(sourceX), 0, int(width), int(height)),
                                 QRect(mapping.originX, int(targetY), int(width), int(height)), int(i)});
    }
    return quads;
}

QSize foldExtent(const SurfaceGeometry &geometry, const SurfaceMapping &mapping)
{
    int width = 0;
    int height = 0;
    for (const MappingQuad &quad : mappingQuads(geometry, mapping)) {
        width = std::max(width, quad.target.x() + quad.target.width());
        height = std::max(height, quad.target.y() + quad.target.height());
    }
    if (width >= 1 && height >= 1)
        return QSize(width, height);
    return QSize(-1, -1);
}

QSize rasterFor(const SurfaceGeometry &geometry, const SurfaceMapping &mapping)
{
    if (mapping.rasterW >= 1 && mapping.rasterH >= 1)
        return QSize(mapping.rasterW, mapping.rasterH);
    return foldExtent(geometry, mapping);
}
