#include "modules/video/runtime/ProductionTiming.h"

#include <algorithm>

namespace video::timing {

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

std::int64_t periodNs(clk::Rational rate)
{
    if (rate.num < 1 || rate.den <= 0)
        return 0;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(rate.den) * 1'000'000'000ULL /
                                     static_cast<std::uint64_t>(rate.num));
}

int retainedFrames(std::int64_t spanNs, std::int64_t periodNs)
{
    if (spanNs < 1 || periodNs < 1)
        return 1;
    return static_cast<int>(std::min<std::int64_t>(ceilDiv(spanNs, periodNs) + 1, kMaxRetainedFrames));
}

std::int64_t retainedShortfallNs(std::int64_t spanNs, std::int64_t periodNs)
{
    const std::int64_t covered = periodNs * (retainedFrames(spanNs, periodNs) - 1);
    return std::max<std::int64_t>(0, spanNs - covered);
}

int leadFrames(std::int64_t leadNs, std::int64_t periodNs)
{
    if (leadNs < 1 || periodNs < 1)
        return 1;
    return static_cast<int>(ceilDiv(leadNs, periodNs) + 1);
}

int sourceQueueDepth(std::int64_t periodNs, const std::vector<std::int64_t> &leadsNs, bool previewOnly)
{
    std::int64_t depth = 1;
    if (periodNs > 0) {
        for (const std::int64_t lead : leadsNs) {
            if (lead > 0)
                depth = std::max(depth, ceilDiv(lead, periodNs) + 1);
        }
        if (previewOnly)
            depth = std::max(depth, ceilDiv(kPreviewIntervalNs, periodNs) + 1);
    }
    return static_cast<int>(std::max<std::int64_t>(depth, 1) + 2);
}

} // namespace video::timing
