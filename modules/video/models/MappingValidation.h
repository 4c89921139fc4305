#pragma once

#include "modules/outputs/models/SurfaceGeometry.h"
#include "modules/outputs/models/SurfaceMapping.h"

#include <QList>
#include <QRect>
#include <QString>

// One problem of an LED strip's fold, as the operator reads it.
struct MappingIssue
{
    // Lower values sort first.
    enum Severity : int {
        Error = 0,  // part of the content will not show as configured
        Info = 2    // works, but wastes raster space
    };

    Severity severity = Error;
    QString message;

    friend bool operator==(const MappingIssue &, const MappingIssue &) = default;
};

// One cabinet of the mapping check pattern: where the fold puts it on the
// sending card's raster, its number along the strip from 1 and its fold row.
struct MappingCheckCell
{
    QRect rect;
    int ordinal = 0;
    int band = 0;

    friend bool operator==(const MappingCheckCell &, const MappingCheckCell &) = default;
};

// Checks the fold of a strip (full geometry, unassigned run included)
// against the strip and the graphics device's largest texture side (0 or
// less: not known yet, not checked). Errors first, then information, each in
// the order capacity, texture, width, height. Nothing to check without
// quads.
QList<MappingIssue> validateMapping(const SurfaceGeometry &geometry, const SurfaceMapping &fold,
                                    int maxTextureSize);

// One cell per cabinet the fold shows, numbered along the strip whatever
// row it lands in.
QList<MappingCheckCell> mappingCheckCells(const SurfaceGeometry &geometry, const SurfaceMapping &fold);
