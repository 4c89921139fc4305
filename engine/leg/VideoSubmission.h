#pragma once

#include <cstdint>

namespace leg {

// One program picture handed to a transport. The pixels belong to the
// leg's runner and stay readable at least until the following send has
// returned, so a transport that sends asynchronously may keep reading them
// for one more tick.
struct VideoSubmission
{
    const std::uint8_t *pixels = nullptr;
    std::int32_t format = 0; // programimage::PixelFormat
    int width = 0;
    int height = 0;
    // 0 when the format and width give no valid row length.
    int strideBytes = 0;
    std::int64_t frameRateNum = 0;
    std::int64_t frameRateDen = 1;
};

// Row length in bytes of a picture of this format and width; 0 when the
// pair has none (odd width for the chroma-subsampled layouts, unknown
// format, no width).
int strideBytesFor(std::int32_t format, int width);

} // namespace leg
