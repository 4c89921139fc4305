#pragma once

#include <cstdint>

namespace timeline {

// What playback does on reaching a section's end.
struct SectionDecision
{
    static constexpr std::int32_t kNone = 0;
    static constexpr std::int32_t kLoopBack = 1;
    static constexpr std::int32_t kNextSection = 2;
    static constexpr std::int32_t kFinished = 3;

    std::int32_t action = kNone;
    // Where to continue; -1 when playback goes on where it is.
    std::int64_t targetNs = -1;
    std::int32_t section = 0;

    friend bool operator==(const SectionDecision &, const SectionDecision &) = default;
};

} // namespace timeline
