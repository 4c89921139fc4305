#pragma once

#include "engine/timeline/PresentedSpan.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace videoengine {
class SourceFrameQueue;
}

// Draining the presentation journals of one source's queues on a canvas,
// and cutting away what was already reported.
namespace span_drain {

using QueueTable = QHash<QString, std::shared_ptr<videoengine::SourceFrameQueue>>;

// Drains every queue of the table, so that no journal grows, and returns the
// spans of the queue of `reporter` (none when the table has no such group).
std::vector<timeline::PresentedSpan> drainReportingQueue(const QueueTable &queues, const QString &reporter,
                                                         std::int64_t nowNs);
// The same, reporting the smallest group.
std::vector<timeline::PresentedSpan> drainReportingQueue(const QueueTable &queues, std::int64_t nowNs);

// The part of the span presented after the watermark; none when it ended
// at or before it. The media start moves in proportion; media end,
// presentation end and end kind never change.
std::optional<timeline::PresentedSpan> clipToWatermark(const timeline::PresentedSpan &span, std::int64_t watermarkNs);

} // namespace span_drain
