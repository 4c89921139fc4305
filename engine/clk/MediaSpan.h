#pragma once

#include <cstdint>

namespace clk {

// The media-clock interval of one pull: [startNs, endNs).
struct MediaSpan
{
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
};

} // namespace clk
