#pragma once

#include "engine/timeline/CuePoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace audioengine {

// What a source feeder plays and how.
struct SourceFeederConfig
{
    // A local media file.
    std::string path;
    // Output rate; the engine passes the device node's rate.
    std::int32_t sampleRate = 48000;
    std::int32_t channels = 2;
    // Below 1: the decoder's own duration is used.
    std::int64_t durationNs = 0;
    std::vector<timeline::CuePoint> cues;
    // Linear gain the mixer applies to the tap.
    float trimGain = 1.0f;
    std::int32_t tempoPercent = 100;
    // How many passes a loop section plays; 1, 0 and negative values mean
    // no limit (the loop repeats until the source is told to continue).
    std::int32_t loopCount = 1;
};

// Capacity to request for a source's tap ring: 250 ms for a known duration
// under 60 s, 2 s for longer sources and unknown durations (a long file
// deserves more slack against a slow disk), at `sampleRate` (0 or less read
// as 48000), rounded up to a power of two.
std::uint64_t ringDepthFrames(std::int64_t durationNs, std::int32_t sampleRate);

} // namespace audioengine
