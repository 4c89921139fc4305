#pragma once

#include "modules/outputs/models/MappingQuad.h"

#include <QList>
#include <QSize>

class QJsonObject;
struct SurfaceGeometry;

// How an LED strip is folded onto a sending card's raster: rows of cabinets
// stacked downward from an origin.
struct SurfaceMapping
{
    static constexpr int kMaxCount = 512;

    // 0..512 once read.
    int cabinetsPerRow = 0;
    int rows = 0;
    int originX = 0;
    int originY = 0;
    // The card's raster; 0 means the folded extent is used.
    int rasterW = 0;
    int rasterH = 0;

    bool isComplete() const;

    QJsonObject toJson() const;
    static SurfaceMapping fromJson(const QJsonObject &json);

    friend bool operator==(const SurfaceMapping &, const SurfaceMapping &) = default;
};

// One quad per used fold row; none when the geometry or the mapping is
// incomplete, or when a row would not fit the int range.
QList<MappingQuad> mappingQuads(const SurfaceGeometry &geometry, const SurfaceMapping &mapping);
// The area the fold covers on the raster, origin included; QSize(-1, -1)
// without quads.
QSize foldExtent(const SurfaceGeometry &geometry, const SurfaceMapping &mapping);
// The mapping's raster when given, else the folded extent.
QSize rasterFor(const SurfaceGeometry &geometry, const SurfaceMapping &mapping);
