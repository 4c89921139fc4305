#pragma once

#include <cstdint>

namespace programimage {

// One video surface a surface sink lends the compositor to draw into: a
// bi-planar 4:2:0 buffer whose plane 0 has exactly the picture's size. The
// compositor zeroes it before asking for one; the sink's own fields pass
// back unchanged.
struct ProgramSurface
{
    void *pixelBuffer = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The sink's own bookkeeping.
    std::uint64_t cookie = 0;
    void *context = nullptr;
};

} // namespace programimage
