#pragma once

#include <cstdint>
#include <limits>

namespace videoengine {

// The sender's time stamp of a picture or block when it gives none.
constexpr std::int64_t kNoSourceNs = std::numeric_limits<std::int64_t>::min();

// One block of decoded live sound, valid only during the call that hands
// it over.
struct LiveAudio
{
    const float *const *channels = nullptr; // planar float32, one per channel
    std::int32_t channelCount = 0;
    std::int32_t frames = 0;
    std::int32_t sampleRate = 0;
    // The first sample's stamp on the pictures' time line.
    std::int64_t sourceNs = kNoSourceNs;
};

} // namespace videoengine
