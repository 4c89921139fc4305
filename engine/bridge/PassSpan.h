#pragma once

#include <cstdint>

namespace engine {

// The stretch of a source its current pass plays through, in the source's
// own media time.
struct PassSpan
{
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    // 1 plays once, -1 loops until the operator lets it go on, n > 1 is the
    // fixed count of a whole-clip loop.
    std::int32_t passes = 1;

    friend bool operator==(const PassSpan &, const PassSpan &) = default;
};

} // namespace engine
