#pragma once

#include <cstdint>

namespace timeline {

// One cue mark of a media source, in the source's own media time.
struct CuePoint
{
    static constexpr std::int32_t kCueIn = 0;
    static constexpr std::int32_t kCueOut = 1;
    static constexpr std::int32_t kLoopStart = 2;
    static constexpr std::int32_t kLoopEnd = 3;
    // Markers label a position for the operator and do not shape playback.
    static constexpr std::int32_t kMarker = 4;

    std::int32_t kind = kCueIn;
    std::int64_t positionNs = 0;
};

} // namespace timeline
