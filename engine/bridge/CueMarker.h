#pragma once

#include <cstdint>

namespace engine {

// The kinds of cue point a media entry can carry.
enum class CuePointType : std::int32_t {
    CueIn = 0,
    CueOut = 1,
    LoopStart = 2,
    LoopEnd = 3,
    Marker = 4,
};

// One cue handed to the audio facade with a source.
struct CueMarker
{
    // A `CuePointType` value; callers pass plain integers, so any value can
    // arrive here.
    std::int32_t kind = static_cast<std::int32_t>(CuePointType::CueIn);
    std::int64_t positionNs = 0; // media position
};

} // namespace engine
