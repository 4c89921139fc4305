#pragma once

#include "engine/programimage/PixelFormat.h"

#include <cstdint>

namespace programimage {

// What a frame tap wants of a compositor's pictures. The all-zero request is
// RGBA at the canvas size, every frame.
struct FrameTapRequest
{
    PixelFormat format = PixelFormat::Rgba;
    // Both 0: the canvas size, followed when it changes.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Frames per second at most; 0 or less: every rendered frame.
    std::int32_t fps = 0;
};

} // namespace programimage
