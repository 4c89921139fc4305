#include "engine/audioengine/SourceFeederConfig.h"

#include <algorithm>
#include <bit>

namespace audioengine {

std::uint64_t ringDepthFrames(std::int64_t durationNs, std::int32_t sampleRate)
{
    constexpr std::int64_t kShortSourceLimitNs = 59'999'999'999;
    const bool shortSource = durationNs >= 1 && durationNs <= kShortSourceLimitNs;
    const std::uint64_t ms = shortSource ? 250 : 2000;
    const std::uint64_t rate = sampleRate > 0 ? static_cast<std::uint64_t>(sampleRate) : 48000;
    return std::bit_ceil(std::max<std::uint64_t>(1, ms * rate / 1000));
}

} // namespace audioengine
