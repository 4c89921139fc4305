#pragma once

#include <cstdint>

namespace programimage {

// The byte layout of a composed program picture.
enum class PixelFormat : std::int32_t {
    // Packed 8-bit RGBA, rows of width * 4 bytes; every program sink takes it.
    Rgba = 0,
    // Packed 4:2:2 UYVY, even width, rows of width * 2 bytes; only for sinks
    // that ask for it.
    Uyvy = 1,
    // Planar 4:2:0: a luma plane whose rows are the width rounded up to a
    // multiple of 8, then the chroma, 1.5 times the luma plane in all; even
    // height. Made for frame taps that request them; rings take neither.
    Planar420A = 2,
    Planar420B = 3,
};

} // namespace programimage
