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
        // The wall clock moves between the conversion and this reading.
        EXPECT_NEAR(converted.startMs, clock.utcMsForMediaNs(span.presentedStartNs, now), 1);
        EXPECT_EQ(converted.stopMs - converted.startMs, 2000) << "the presented length, to the millisecond";
        EXPECT_EQ(converted.endKind, c.expected);
    }
}

// A wall clock a millisecond further on at every reading, as when the
// conversion is interrupted between a span's two ends.
class SteppingWallClock final : public clk::WallClock
{
public:
    std::int64_t nowNs() const override { return m_ns += 1'000'000; }
    void sleepUntil(std::int64_t) const override {}

private:
    mutable std::int64_t m_ns = 10'000'000'000;
};

TEST(ShowReports, ASpansLengthIsWhatWasPresentedWhateverTheWallClockDoesMeanwhile)
{
    const SteppingWallClock wall;
    const clk::ClockService clock(48000, wall);
    const struct
    {
        std::int64_t lengthNs;
        std::int64_t lengthMs;
    } cases[] = {{2'000'000'000, 2000}, {40'000'000, 40}, {1'999'600'000, 2000}, {1'999'400'000, 1999}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lengthNs);
        timeline::PresentedSpan span;
        span.presentedStartNs = 5'000'000'000;
        span.presentedEndNs = span.presentedStartNs + c.lengthNs;
        const PlaybackSpan converted = show_reports::toPlaybackSpan(span, clock, 1'700'000'000'000);
        EXPECT_EQ(converted.stopMs - converted.startMs, c.lengthMs);
    }
}

} // namespace
