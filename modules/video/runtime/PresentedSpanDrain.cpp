#include "modules/video/runtime/PresentedSpanDrain.h"

#include "engine/videoengine/SourceFrameQueue.h"

#include <algorithm>
#include <cmath>

namespace span_drain {

std::vector<timeline::PresentedSpan> drainReportingQueue(const QueueTable &queues, const QString &reporter,
                                                         std::int64_t nowNs)
{
    std::vector<timeline::PresentedSpan> reported;
    for (auto it = queues.cbegin(); it != queues.cend(); ++it) {
        if (!it.value())
            continue;
        std::vector<timeline::PresentedSpan> spans = it.value()->drainPresentedSpans(nowNs);
        if (it.key() == reporter)
            reported = std::move(spans);
    }
    return reported;
}

std::vector<timeline::PresentedSpan> drainReportingQueue(const QueueTable &queues, std::int64_t nowNs)
{
    if (queues.isEmpty())
        return {};
    const QList<QString> groups = queues.keys();
    return drainReportingQueue(queues, *std::min_element(groups.cbegin(), groups.cend()), nowNs);
}

std::optional<timeline::PresentedSpan> clipToWatermark(const timeline::PresentedSpan &span, std::int64_t watermarkNs)
{
    if (span.presentedEndNs <= watermarkNs)
        return std::nullopt;
    if (span.presentedStartNs >= watermarkNs)
        return span;
    timeline::PresentedSpan clipped = span;
    // The end is past the watermark and the start before it, so the
    // presented length is positive.
    const double mediaLength = double(span.sourceEndNs) - double(span.sourceStartNs);
    const double presentedLength = double(span.presentedEndNs) - double(span.presentedStartNs);
    const double cut = double(watermarkNs) - double(span.presentedStartNs);
    clipped.sourceStartNs = span.sourceStartNs + static_cast<std::int64_t>(std::round(mediaLength / presentedLength * cut));
    clipped.presentedStartNs = watermarkNs;
    return clipped;
}

} // namespace span_drain
