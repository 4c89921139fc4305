#pragma once

#include <cstdint>

namespace codec {

// How an interlaced picture is to be shown. The video engine fills it; the
// codec layer only carries it along with each frame.
struct FieldScan
{
    enum class Mode : std::int32_t {
        None = 0, // progressive, or not deinterlaced
        Bob = 1,
        Adaptive = 2,
    };

    Mode mode = Mode::None;
    bool topFieldFirst = true;
    std::int64_t fieldDurationNs = 0;
};

} // namespace codec
