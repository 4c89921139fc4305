#pragma once

#include <cstdint>

namespace timeline {

// A stretch of a source's playable range, start inclusive, end exclusive.
struct Section
{
    // Plays through into the next section.
    static constexpr std::int32_t kPlain = 0;
    // Repeats until its loop limit or the operator lets it continue.
    static constexpr std::int32_t kLoop = 1;
    // The last section; reaching its end finishes the source.
    static constexpr std::int32_t kFinal = 2;

    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    std::int32_t kind = kPlain;

    friend bool operator==(const Section &, const Section &) = default;
};

} // namespace timeline
