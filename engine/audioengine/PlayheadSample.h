#pragma once

#include <cstdint>
#include <limits>

namespace audioengine {

// Media-clock time not known.
inline constexpr std::int64_t kUnknownOriginNs = std::numeric_limits<std::int64_t>::min();

// What the control thread knows about one tap at one moment: how far the
// mixer has consumed it, when its frame 0 was heard, and which media
// position that consumption stands for.
struct PlayheadSample
{
    // Filled by the engine from the tap.
    std::int64_t framesConsumed = 0;
    // Media-clock time at which tap frame 0 was (or would have been) heard.
    std::int64_t originNs = kUnknownOriginNs;
    std::int32_t sampleRate = 48000;
    // How far `originNs` may wander between samples before the presentation
    // counts as moved.
    std::int64_t toleranceNs = 1'000'000;

    // Filled by PlayheadMap::resolve.
    std::int64_t positionNs = 0;
    std::int32_t section = 0;
    std::int32_t pass = 0;
    std::int64_t anchorFrame = 0;
    std::int64_t anchorNs = 0;
    std::int32_t tempoPercent = 100;
    bool valid = false;
};

} // namespace audioengine
