// The conversion of what reached an output into a proof-of-play span.

#include "src/ShowReports.h"

#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"

#include <gtest/gtest.h>

namespace {

TEST(ShowReports, SpansKeepTheirMediaRangeAndKnownEndKinds)
{
    const clk::ClockService clock(48000, clk::steadyWallClock());
    const std::int64_t now = 1'700'000'000'000;
    const struct
    {
        int end;
        int expected;
    } cases[] = {{0, 0}, {5, 5}, {6, 6}, {9, 6}, {-1, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.end);
        timeline::PresentedSpan span;
        span.sourceStartNs = 1'000;
        span.sourceEndNs = 2'000'000'000;
        span.presentedStartNs = 5'000'000'000;
        span.presentedEndNs = 7'000'000'000;
        span.end = static_cast<timeline::SpanEnd>(c.end);
        const PlaybackSpan converted = show_reports::toPlaybackSpan(span, clock, now);
        EXPECT_EQ(converted.mediaInNs, 1'000);
        EXPECT_EQ(converted.mediaOutNs, 2'000'000'000);
        EXPECT_EQ(converted.startMs, clock.utcMsForMediaNs(span.presentedStartNs, now));
        EXPECT_EQ(converted.stopMs, clock.utcMsForMediaNs(span.presentedEndNs, now));
        EXPECT_EQ(converted.stopMs - converted.startMs, 2000);
        EXPECT_EQ(converted.endKind, c.expected);
    }
}

} // namespace
