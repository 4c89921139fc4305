#pragma once

#include "engine/clk/Rational.h"

#include <cstdint>
#include <vector>

// The arithmetic that sizes a production's frame queues and rings from its
// cadence and its sync group's lead: kept apart from the manager so each
// rule reads (and is checked) on its own.
namespace video::timing {

// 10^9 / 60, the period when no cadence is known.
inline constexpr std::int64_t kDefaultPeriodNs = 16'666'666;
// Rings and texture rings hold at most this many frames.
inline constexpr int kMaxRetainedFrames = 16;
// The frame interval of a production only a preview watches (10 fps).
inline constexpr std::int64_t kPreviewIntervalNs = 100'000'000;

// (a + b - 1) / b for positive b.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b);

// den x 10^9 / num, 0 when the rate is not usable.
std::int64_t periodNs(clk::Rational rate);

// Frames a ring keeps to cover a span of trim: one, or enough periods to
// span it plus one, never more than sixteen.
int retainedFrames(std::int64_t spanNs, std::int64_t periodNs);
// The part of the span sixteen frames cannot cover.
std::int64_t retainedShortfallNs(std::int64_t spanNs, std::int64_t periodNs);
// Frames rendered ahead to cover a lead; not capped.
int leadFrames(std::int64_t leadNs, std::int64_t periodNs);

// Decoded frames the content side queues per source: two beyond what the
// longest lead (or the preview interval, when only a preview watches)
// needs at the canvas's period.
int sourceQueueDepth(std::int64_t periodNs, const std::vector<std::int64_t> &leadsNs, bool previewOnly);

} // namespace video::timing
