#pragma once

namespace geo {

// A rectangle in some coordinate space of doubles (canvas, raster, item).
struct RectD
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool operator==(const RectD &) const = default;
};

} // namespace geo
