#pragma once

#include <QRect>

// One fold row: a band of the strip's picture and where it lands on the
// sending card's raster.
struct MappingQuad
{
    QRect source;
    QRect target;
    int row = 0;

    friend bool operator==(const MappingQuad &, const MappingQuad &) = default;
};
