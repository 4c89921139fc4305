#include "engine/leg/VideoSubmission.h"

#include "engine/programimage/PixelFormat.h"

namespace leg {

int strideBytesFor(std::int32_t format, int width)
{
    if (width < 1)
        return 0;
    const bool even = width % 2 == 0;
    switch (static_cast<programimage::PixelFormat>(format)) {
    case programimage::PixelFormat::Rgba:
        return width * 4;
    case programimage::PixelFormat::Uyvy:
        return even ? width * 2 : 0;
    case programimage::PixelFormat::Planar420A:
    case programimage::PixelFormat::Planar420B:
        // The luma row; chroma rows follow from it.
        return even ? (width + 7) / 8 * 8 : 0;
    }
    return 0;
}

} // namespace leg
