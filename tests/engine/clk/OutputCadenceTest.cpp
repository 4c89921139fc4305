#include "engine/clk/OutputCadence.h"

#include "engine/clk/PositionSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using clk::CadenceStats;
using clk::LockState;
using clk::OutputCadence;
using clk::Rational;
using clk::RateDiscovery;

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kP50 = 20 * kMs;      // one period at 50 Hz
constexpr std::int64_t kLead50 = kP50 / 16; // where ticks settle after their grid points

// Media time set by hand.
class FakePosition final : public clk::PositionSource
{
public:
    bool start() override { return true; }
    void stop() override {}
    clk::PositionSample sample() const override { return {}; }
    std::int64_t nowNs() const override { return now; }
    LockState state() const override { return LockState::Locked; }
    const char *name() const override { return "FakePosition"; }

    std::int64_t now = 0;
};

class CadenceFixture : public ::testing::Test
{
protected:
    std::int64_t tickAt(std::int64_t tickNs, std::int64_t mediaNs)
    {
        position.now = mediaNs;
        return cadence.tick(tickNs).presentNs;
    }

    FakePosition position;
    OutputCadence cadence{&position, Rational{50, 1}, RateDiscovery::FromDisplay};
};

TEST_F(CadenceFixture, FiftyHertzGridSettlesOneSixteenthBehindTheTicks)
{
    ASSERT_TRUE(cadence.start());
    cadence.setLeadNs(3 * kMs);
    const std::int64_t media0 = 7 * kMs + 123;
    EXPECT_EQ(tickAt(0, media0), media0 + 3 * kMs); // the first tick anchors the grid
    for (int i = 1; i <= 200; ++i) {
        SCOPED_TRACE(i);
        const CadenceStats before = cadence.stats();
        position.now = media0 + i * kP50;
        const clk::CadenceTick t = cadence.tick(i * kP50);
        EXPECT_EQ(t.tick, i);
        EXPECT_EQ(t.presentNs, media0 + i * kP50 - kLead50 + 3 * kMs);
        EXPECT_EQ(cadence.stats().ticks, before.ticks + 1);
    }
    const CadenceStats stats = cadence.stats();
    EXPECT_EQ(stats.skippedPeriods, 0u);
    EXPECT_EQ(stats.lateTicks, 0u);
    EXPECT_EQ(stats.meanIntervalNs, kP50);
    EXPECT_EQ(stats.maxJitterNs, 0);
}

// The grid holds a frame for a tick that comes too soon and for a small step
// back of media time, and starts afresh after a large step back or a restart.
TEST_F(CadenceFixture, HoldsAndRestartsTheGrid)
{
    ASSERT_TRUE(cadence.start());
    const std::int64_t m = 1000 * kMs;
    struct Step
    {
        std::int64_t tickNs;
        std::int64_t mediaNs;
        std::int64_t want;
        bool restartBefore;
    };
    const Step steps[] = {
        {0, m, m, false},
        {20 * kMs, m + 20 * kMs, m + 20 * kMs - kLead50, false},
        {25 * kMs, m + 25 * kMs, m + 20 * kMs - kLead50, false}, // under half a period: same frame
        {40 * kMs, m + 40 * kMs, m + 40 * kMs - kLead50, false},
        {60 * kMs, m + 30 * kMs, m + 40 * kMs - kLead50, false}, // back less than a period
        {80 * kMs, m, m, false},                                 // back more than a period
        {100 * kMs, m + 10 * kMs, m + 10 * kMs, true},           // stop and start: new grid
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.tickNs);
        if (s.restartBefore) {
            cadence.stop();
            ASSERT_TRUE(cadence.start());
        }
        EXPECT_EQ(tickAt(s.tickNs, s.mediaNs), s.want);
    }
}

struct GapCase
{
    Rational rate;
    std::int64_t gapNs;
    std::uint64_t skipped;
    std::uint64_t late;
};

class CadenceGapTest : public ::testing::TestWithParam<GapCase>
{
};

TEST_P(CadenceGapTest, CountsSkippedPeriodsAndLateTicks)
{
    const GapCase &c = GetParam();
    FakePosition position;
    OutputCadence cadence(&position, c.rate, RateDiscovery::FromDisplay);
    cadence.start();
    const std::int64_t t0 = 5'000 * kMs;
    cadence.tick(t0);
    position.now += c.gapNs;
    cadence.tick(t0 + c.gapNs);
    const CadenceStats stats = cadence.stats();
    EXPECT_EQ(stats.ticks, 2u);
    EXPECT_EQ(stats.skippedPeriods, c.skipped);
    EXPECT_EQ(stats.lateTicks, c.late);
    EXPECT_EQ(stats.meanIntervalNs, c.gapNs);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, CadenceGapTest,
    ::testing::Values(GapCase{{50, 1}, 20 * kMs, 0, 0}, GapCase{{50, 1}, 10 * kMs, 0, 0},
                      GapCase{{50, 1}, 25 * kMs, 0, 0},     // exactly 1.25 periods is not late
                      GapCase{{50, 1}, 25 * kMs + 1, 0, 1}, // just over is
                      GapCase{{50, 1}, 30 * kMs - 1, 0, 1}, // still rounds to one period
                      GapCase{{50, 1}, 30 * kMs, 1, 0},     // rounds to two: one frame skipped
                      GapCase{{50, 1}, 50 * kMs, 2, 0}, GapCase{{50, 1}, 1000 * kMs, 49, 0},
                      GapCase{{60000, 1001}, 33'366'666, 1, 0}, GapCase{{60000, 1001}, 21 * kMs, 0, 1},
                      // Without a usable period nothing is counted.
                      GapCase{{0, 1}, 1000 * kMs, 0, 0}, GapCase{{50, 0}, 1000 * kMs, 0, 0},
                      GapCase{{2'000'000'000, 1}, 1000 * kMs, 0, 0}));

TEST_F(CadenceFixture, AveragesIntervalsAndTracksJitter)
{
    cadence.start();
    for (std::int64_t t : {0 * kMs, 20 * kMs, 40 * kMs, 66 * kMs, 66 * kMs})
        tickAt(t, t);
    const CadenceStats stats = cadence.stats();
    EXPECT_EQ(stats.ticks, 5u);
    // Intervals 20, 20, 26; the repeated time is no interval.
    EXPECT_EQ(stats.meanIntervalNs, 22 * kMs);
    EXPECT_EQ(stats.maxJitterNs, 4 * kMs);
    EXPECT_EQ(stats.lateTicks, 1u);
    EXPECT_EQ(stats.skippedPeriods, 0u);
}

TEST_F(CadenceFixture, StateChangesAreStampedAtTheNextTick)
{
    CadenceStats stats = cadence.stats();
    EXPECT_EQ(stats.state, LockState::Unlocked);
    EXPECT_EQ(stats.stateChanges, 0u);
    EXPECT_EQ(stats.rate.num, 50);
    EXPECT_EQ(stats.discovery, RateDiscovery::FromDisplay);

    ASSERT_TRUE(cadence.start());
    ASSERT_TRUE(cadence.start()); // restating the state is no change
    tickAt(100, 0);
    tickAt(150, 0);
    stats = cadence.stats();
    EXPECT_EQ(stats.state, LockState::Free);
    EXPECT_EQ(stats.stateChanges, 1u);
    EXPECT_EQ(stats.timeInStateNs, 50);

    cadence.stop();
    stats = cadence.stats();
    EXPECT_EQ(stats.state, LockState::Unlocked);
    EXPECT_EQ(stats.stateChanges, 2u);
    EXPECT_EQ(stats.timeInStateNs, 0);
    tickAt(400, 0);
    tickAt(470, 0);
    EXPECT_EQ(cadence.stats().timeInStateNs, 70);
}

struct FailCase
{
    bool hasPosition;
    Rational rate;
};

TEST(OutputCadenceTest, FailsWithoutPositionOrRateAndPassesMediaTimeThrough)
{
    const FailCase cases[] = {
        {false, {50, 1}},
        {true, {0, 1}},
        {true, {50, 0}},
        {true, {-50, 1}},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hasPosition << " " << c.rate.num << "/" << c.rate.den);
        FakePosition position;
        position.now = 12'345'678;
        OutputCadence cadence(c.hasPosition ? &position : nullptr, c.rate, RateDiscovery::Defaulted);
        EXPECT_FALSE(cadence.start());
        EXPECT_FALSE(cadence.start());
        cadence.setLeadNs(1000);
        const CadenceStats stats = cadence.stats();
        EXPECT_EQ(stats.state, LockState::Failed);
        EXPECT_EQ(stats.stateChanges, 1u);
        EXPECT_EQ(stats.leadNs, 1000);
        EXPECT_EQ(cadence.leadNs(), 1000);
        EXPECT_EQ(cadence.state(), LockState::Failed);
        const std::int64_t media = c.hasPosition ? position.now : 0;
        // With the grid off every tick shows its own media time.
        EXPECT_EQ(cadence.tick(0).presentNs, media + 1000);
        position.now += 7;
        EXPECT_EQ(cadence.tick(3).presentNs, (c.hasPosition ? position.now : 0) + 1000);
    }
}

// A refresh clock running off the media clock: each tick still advances
// exactly one frame, and the grid stays just behind the media time.
struct DriftCase
{
    Rational rate;
    std::int64_t ppm; // media clock against the refresh clock
};

class CadenceDriftTest : public ::testing::TestWithParam<DriftCase>
{
};

TEST_P(CadenceDriftTest, GridFollowsWithoutSkippingOrRepeating)
{
    const DriftCase &c = GetParam();
    FakePosition position;
    OutputCadence cadence(&position, c.rate, RateDiscovery::FromDisplay);
    ASSERT_TRUE(cadence.start());
    const std::int64_t period = c.rate.den * 1'000'000'000 / c.rate.num;
    const std::int64_t media0 = 3'600'000 * kMs;
    std::int64_t previous = 0;
    std::int64_t worstLate = 0;
    for (std::int64_t i = 0; i < 20'000; ++i) {
        // Ticks exactly on the refresh clock's period (rounded as a
        // display would), media time scaled by the drift.
        const std::int64_t tickNs = static_cast<std::int64_t>(static_cast<__int128>(i) * c.rate.den *
                                                              1'000'000'000 / c.rate.num);
        position.now = media0 + static_cast<std::int64_t>(static_cast<__int128>(tickNs) * (1'000'000 + c.ppm) /
                                                          1'000'000);
        const std::int64_t present = cadence.tick(tickNs).presentNs;
        ASSERT_LE(present, position.now) << i;
        worstLate = std::max(worstLate, position.now - present);
        if (i > 0) {
            const std::int64_t step = present - previous;
            ASSERT_GT(step, period - period / 8) << i;
            ASSERT_LT(step, period + period / 8) << i;
        }
        previous = present;
    }
    EXPECT_LE(worstLate, period / 4);
    const CadenceStats stats = cadence.stats();
    EXPECT_EQ(stats.skippedPeriods, 0u);
    EXPECT_EQ(stats.lateTicks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Drift, CadenceDriftTest,
                         ::testing::Values(DriftCase{{50, 1}, 0}, DriftCase{{50, 1}, 100}, DriftCase{{50, 1}, -100},
                                           DriftCase{{50, 1}, 2000}, DriftCase{{50, 1}, -2000},
                                           DriftCase{{60000, 1001}, 500}, DriftCase{{60000, 1001}, -500},
                                           DriftCase{{24000, 1001}, 1000}));

// Ticks and media time both on the exact 59.94 Hz grid: the grid points are
// computed from the rational rate, so after hours they are still exact where
// a rounded period would have drifted by a third of a nanosecond per frame.
TEST_F(CadenceFixture, RationalGridDoesNotAccumulateRounding)
{
    FakePosition exact;
    OutputCadence ntsc(&exact, Rational{60000, 1001}, RateDiscovery::Snapped);
    ASSERT_TRUE(ntsc.start());
    auto frameTime = [](std::int64_t i) {
        return static_cast<std::int64_t>(static_cast<__int128>(i) * 1001 * 1'000'000'000 / 60000);
    };
    const std::int64_t lead = frameTime(1) / 16;
    exact.now = 0;
    ntsc.tick(0);
    exact.now = frameTime(1);
    const std::int64_t anchor = ntsc.tick(frameTime(1)).presentNs;
    EXPECT_EQ(anchor, frameTime(1) - lead);
    for (std::int64_t i = 2; i <= 1'000'000; ++i) {
        exact.now = frameTime(i);
        const std::int64_t present = ntsc.tick(frameTime(i)).presentNs;
        if (present != anchor + frameTime(i - 1))
            FAIL() << "frame " << i << ": " << present << " != " << anchor + frameTime(i - 1);
    }
}

} // namespace
