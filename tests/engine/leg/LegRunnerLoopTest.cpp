#include "engine/clk/ClockService.h"
#include "engine/clk/ReferencePolicy.h"
#include "engine/leg/AudioSpanPull.h"
#include "engine/leg/LegRunner.h"

#include "LegTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using clk::ClockService;
using clk::LockState;
using clk::ReferenceSource;
using leg::AudioSpanPull;
using leg::LegRunner;
using legtest::RecordingTransport;
using legtest::SpanSource;
using legtest::SteppedWallClock;

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

// A runner on a clock service over a stepped wall clock, its loop on a
// thread of its own; the test acts from the clock's sleep hook.
struct LoopRig
{
    explicit LoopRig(clk::Rational rate = {25, 1}, int sampleRate = 48000)
        : runner(transport, nullptr, pull, {rate, sampleRate, 0})
    {
    }

    void runOnThread()
    {
        running = true;
        std::thread thread([this] { runner.run(clock, running); });
        thread.join();
    }

    SteppedWallClock wall;
    ClockService clock{48000, wall};
    RecordingTransport transport{{false, true, {25, 1}}};
    SpanSource source{2};
    AudioSpanPull pull{source, {0, 1}, 2};
    LegRunner runner;
    std::atomic<bool> running{false};
};

TEST(LegRunLoopTest, WithoutRateOrSampleRateRunReturnsAtOnceAsFailed)
{
    struct Case
    {
        clk::Rational rate;
        int sampleRate;
    };
    for (const Case c : {Case{{0, 1}, 48000}, Case{{25, 1}, 0}, Case{{25, 1}, -1}}) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " at "
                     + std::to_string(c.sampleRate));
        LoopRig rig(c.rate, c.sampleRate);
        rig.clock.adoptReference(ReferenceSource::SteadyClock, 48000);
        // Would stop a runner that ran after all, so the test ends either way.
        rig.wall.onSleep([&rig](std::int64_t) { rig.running = false; });
        rig.runOnThread();
        EXPECT_EQ(rig.wall.sleeps(), 0);
        EXPECT_EQ(rig.runner.ticks(), 0);
        EXPECT_EQ(rig.runner.lockState(), LockState::Failed);
        EXPECT_EQ(rig.runner.lockStateChanges(), 1);
    }
}

TEST(LegRunLoopTest, AFailedClockProducesNothingAndLooksAgainEveryPeriod)
{
    LoopRig rig({25, 1});
    // No reference adopted: the published map is Failed.
    std::int64_t lastTarget = 0;
    bool steady = true;
    rig.wall.onSleep([&](std::int64_t ns) {
        if (lastTarget != 0 && ns - lastTarget != 40 * kMs)
            steady = false;
        lastTarget = ns;
        if (rig.wall.sleeps() >= 6)
            rig.running = false;
    });
    rig.runOnThread();
    EXPECT_TRUE(steady) << "a Failed clock is looked at once per frame period";
    EXPECT_EQ(rig.runner.ticks(), 0);
    EXPECT_TRUE(rig.transport.audios.empty());
    EXPECT_EQ(rig.runner.lockState(), LockState::Failed);
    EXPECT_EQ(rig.runner.lockStateChanges(), 1);
}

// The clock service as the engine's pacer drives it: frames are rendered as
// steady time passes. Over a minute the leg hands out exactly the grid's
// audio and ticks once per period of media time.
TEST(LegRunLoopTest, AMinuteAt60000Over1001HandsOutExactlyTheGridsAudio)
{
    LoopRig rig({60000, 1001});
    rig.clock.adoptReference(ReferenceSource::SteadyClock, 48000);
    const std::int64_t startWall = rig.wall.nowNs();
    std::int64_t rendered = 0;
    rig.wall.onSleep([&](std::int64_t ns) {
        const std::int64_t due = (ns - startWall) * 48000 / kSecond;
        rig.clock.addRenderedBlock(due - rendered);
        rendered = due;
        if (ns - startWall >= 60 * kSecond)
            rig.running = false;
    });
    rig.runOnThread();

    const std::int64_t ticks = rig.runner.ticks();
    EXPECT_EQ(rig.transport.audioFrames.load(), ticks * 1001 * 48000 / 60000);
    const double periods = static_cast<double>(rig.clock.mediaNowNs()) * 60000.0 / (1001.0 * kSecond);
    EXPECT_NEAR(static_cast<double>(ticks), periods, 1.0);
    EXPECT_GT(ticks, 3500);
    for (std::size_t i = 1; i < rig.source.spans.size(); ++i)
        ASSERT_EQ(rig.source.spans[i].startNs, rig.source.spans[i - 1].endNs) << "span " << i;
    EXPECT_LE(rig.wall.largestJumpNs(), 16'683'334) << "no sleep longer than a frame period";
}

TEST(LegRunLoopTest, ANewClockGenerationReanchorsAtTheNewAudioPosition)
{
    LoopRig rig({25, 1});
    rig.clock.adoptReference(ReferenceSource::SteadyClock, 48000);
    // Ten seconds of audio later, with the steady clock anchored there.
    rig.wall.advance(10 * kSecond);
    rig.clock.addRenderedBlock(10 * 48000);
    ASSERT_TRUE(rig.clock.reanchorSteadyClock());
    rig.wall.onSleep([&](std::int64_t) {
        const std::int64_t sleeps = rig.wall.sleeps();
        if (sleeps == 5)
            rig.clock.resetPosition(); // media time starts over at 0
        if (sleeps == 12)
            rig.running = false;
    });
    rig.runOnThread();

    const auto &spans = rig.source.spans;
    ASSERT_GE(spans.size(), 8u);
    EXPECT_EQ(spans[0].startNs, 10 * kSecond) << "the grid starts at the published audio position";
    std::size_t restart = 0;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].startNs != spans[i - 1].endNs) {
            EXPECT_EQ(restart, 0u) << "one re-anchor only";
            restart = i;
        }
    }
    ASSERT_GT(restart, 0u);
    EXPECT_EQ(spans[restart].startNs, 0) << "tick 0 of the new grid at the new position";
    EXPECT_EQ(spans[restart].endNs, 40 * kMs);
    EXPECT_LE(rig.wall.largestJumpNs(), 40 * kMs) << "no sleep toward a deadline of the old timeline";
}

// Re-based while the leg was busy ticking, not sleeping: the next deadline
// of the old grid, read through the new map, lies an hour away.
TEST(LegRunLoopTest, AClockRebasedDuringATickNeverLeavesTheLegSleepingOnTheOldTimeline)
{
    LoopRig rig({25, 1});
    rig.clock.adoptReference(ReferenceSource::SteadyClock, 48000);
    rig.wall.advance(3600 * kSecond);
    rig.clock.addRenderedBlock(3600LL * 48000);
    ASSERT_TRUE(rig.clock.reanchorSteadyClock());
    int audios = 0;
    rig.transport.onAudio = [&] {
        if (++audios == 3)
            rig.clock.resetPosition();
    };
    rig.wall.onSleep([&](std::int64_t) {
        if (rig.wall.sleeps() == 20)
            rig.running = false;
    });
    rig.runOnThread();

    const auto &spans = rig.source.spans;
    ASSERT_GE(spans.size(), 10u);
    EXPECT_EQ(spans[0].startNs, 3600 * kSecond);
    EXPECT_EQ(spans[3].startNs, 0) << "the grid moves to the new position at once";
    EXPECT_LE(rig.wall.largestJumpNs(), 40 * kMs);
}

TEST(LegRunLoopTest, ANewRateStartsANewGridAtTheNextDeadline)
{
    LoopRig rig({25, 1});
    rig.clock.adoptReference(ReferenceSource::SteadyClock, 48000);
    const std::int64_t startWall = rig.wall.nowNs();
    std::int64_t changedAt = -1;
    rig.wall.onSleep([&](std::int64_t ns) {
        const std::int64_t sleeps = rig.wall.sleeps();
        if (sleeps == 4) {
            changedAt = ns - startWall;
            rig.runner.setFrameRate({50, 1});
        }
        if (sleeps == 10)
            rig.running = false;
    });
    rig.runOnThread();

    const auto &audios = rig.transport.audios;
    const auto &spans = rig.source.spans;
    ASSERT_GE(audios.size(), 6u);
    // Ticks 0 to 3 of the old grid, then the new grid from the deadline the
    // leg was sleeping toward when the rate changed.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(audios[i].frames, 1920);
    EXPECT_EQ(spans[4].startNs, changedAt);
    for (std::size_t i = 4; i < audios.size(); ++i)
        EXPECT_EQ(audios[i].frames, 960);
    EXPECT_EQ(rig.runner.epochNs(), changedAt);
    EXPECT_EQ(rig.runner.frameRate().num, 50);
}

} // namespace
