#include "engine/clk/ClockService.h"

#include "FakeWallClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using clk::ClockService;
using clk::LockState;
using clk::ReferenceSource;
using clktest::FakeWallClock;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMs = 1'000'000;

class ClockServiceTest : public ::testing::Test
{
protected:
    FakeWallClock wall;
    ClockService clock{48000, wall};
};

TEST_F(ClockServiceTest, FreshServiceHasNoTimeline)
{
    EXPECT_EQ(clock.state(), LockState::Failed);
    EXPECT_EQ(clock.discontinuityCount(), 0);
    EXPECT_EQ(clock.mediaNowNs(), 0);
    EXPECT_EQ(clock.mediaNowContinuousNs(), 0);
    const clk::TimeMap map = clock.timeMap();
    EXPECT_EQ(map.sampleRate, 48000);
    EXPECT_EQ(map.rateRatio, clk::kRatioOne);
    // Without a reference nobody observes the clock, so the estimator must
    // not pretend to be synchronised.
    clock.sampleReference();
    EXPECT_EQ(clock.state(), LockState::Failed);
}

// Media time runs on across a change of reference, counted at the new rate.
struct ReseatCase
{
    int adoptRate;
    std::int64_t framesBefore;
    int reseatRate;
    std::int64_t framesAfter;
    std::int64_t atReseatNs;
    std::int64_t endNs;
};

class ClockReseatTest : public ::testing::TestWithParam<ReseatCase>
{
};

TEST_P(ClockReseatTest, PositionIsContinuous)
{
    const ReseatCase &c = GetParam();
    FakeWallClock wall;
    ClockService clock(48000, wall);
    clock.adoptReference(ReferenceSource::Device, c.adoptRate);
    EXPECT_EQ(clock.mediaNowNs(), 0);
    clock.addRenderedBlock(c.framesBefore);
    wall.advance(c.atReseatNs);
    EXPECT_EQ(clock.mediaNowNs(), c.atReseatNs);
    const std::int64_t generation = clock.discontinuityCount();

    clock.reseatReference(ReferenceSource::Device, c.reseatRate);
    EXPECT_EQ(clock.mediaNowNs(), c.atReseatNs);
    EXPECT_EQ(clock.discontinuityCount(), generation + 1);
    const clk::TimeMap map = clock.timeMap();
    EXPECT_EQ(map.sampleRate, c.reseatRate);
    EXPECT_EQ(map.mediaNsAtWallAnchor, c.atReseatNs);
    EXPECT_EQ(map.wallAnchorNs, wall.nowNs());

    clock.addRenderedBlock(c.framesAfter);
    EXPECT_EQ(clock.mediaNowNs(), c.endNs);
}

INSTANTIATE_TEST_SUITE_P(Rates, ClockReseatTest,
                         ::testing::Values(ReseatCase{48000, 96000, 44100, 44100, 2 * kSecond, 3 * kSecond},
                                           ReseatCase{48000, 48000, 48000, 24000, kSecond, 1'500'000'000},
                                           // A fraction of a nanosecond is dropped once, not per block.
                                           ReseatCase{44100, 1, 48000, 48000, 22'675, kSecond + 22'675},
                                           ReseatCase{48000, 0, 96000, 48000, 0, 500'000'000},
                                           // An unusable rate holds the position instead of dividing by zero.
                                           ReseatCase{48000, 48000, 0, 1000, kSecond, kSecond}));

TEST_F(ClockServiceTest, AdoptAndResetRestartAtZero)
{
    clock.adoptReference(ReferenceSource::Device, 44100);
    clock.addRenderedBlock(44100);
    ASSERT_EQ(clock.mediaNowNs(), kSecond);

    clock.resetPosition();
    EXPECT_EQ(clock.mediaNowNs(), 0);
    EXPECT_EQ(clock.framesRenderedNow(), 0);
    EXPECT_EQ(clock.timeMap().sampleRate, 44100);
    clock.addRenderedBlock(44100);
    EXPECT_EQ(clock.mediaNowNs(), kSecond);

    clock.adoptReference(ReferenceSource::SteadyClock, 48000);
    EXPECT_EQ(clock.mediaNowNs(), 0);
    clk::AudioAnchor anchor;
    ASSERT_TRUE(clock.tryReadAudioAnchor(anchor));
    EXPECT_EQ(anchor.anchorMediaNs, 0);
    EXPECT_EQ(anchor.anchorFrames, 0);
    EXPECT_EQ(anchor.sampleRate, 48000);
    EXPECT_EQ(clock.framesRenderedNow(), 0);
    EXPECT_EQ(clock.discontinuityCount(), 3);
}

// A script of reference changes and observations with the state each leaves.
enum class Op {
    AdoptDevice,
    AdoptSteady,
    AdoptNone,
    ReseatDevice44k,
    ReseatSteady,
    Window,  // one second of reference frames, `wallRatio` seconds of steady time, one sample
    Stalled, // no new frames, 5 ms of steady time, one sample
};

struct Step
{
    Op op;
    double wallRatio;
    LockState expected;
};

TEST_F(ClockServiceTest, LockStateTransitions)
{
    std::vector<Step> script = {
        {Op::AdoptDevice, 0, LockState::Locking},
        {Op::Window, 1.0, LockState::Locking},
        {Op::Window, 1.0002, LockState::Locked},
    };
    // A window measuring 6 % off is rejected; the eighth in a row flywheels.
    for (int i = 0; i < 7; ++i)
        script.push_back({Op::Window, 1.06, LockState::Locked});
    script.push_back({Op::Window, 1.06, LockState::Flywheel});
    script.push_back({Op::Window, 1.0, LockState::Locked});
    // A reference that stops advancing is rejected the same way.
    for (int i = 0; i < 7; ++i)
        script.push_back({Op::Stalled, 0, LockState::Locked});
    script.push_back({Op::Stalled, 0, LockState::Flywheel});
    script.push_back({Op::Window, 1.0, LockState::Locked});
    // A new reference must be measured again.
    script.push_back({Op::ReseatDevice44k, 0, LockState::Locking});
    script.push_back({Op::Window, 1.0, LockState::Locking});
    script.push_back({Op::Window, 1.0, LockState::Locked});
    // The steady clock is never observed: it is free running by definition.
    script.push_back({Op::ReseatSteady, 0, LockState::Free});
    script.push_back({Op::Window, 1.06, LockState::Free});
    script.push_back({Op::Stalled, 0, LockState::Free});
    script.push_back({Op::AdoptNone, 0, LockState::Failed});
    script.push_back({Op::AdoptSteady, 0, LockState::Free});
    script.push_back({Op::AdoptDevice, 0, LockState::Locking});

    for (std::size_t i = 0; i < script.size(); ++i) {
        const Step &step = script[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.op) {
        case Op::AdoptDevice:
            clock.adoptReference(ReferenceSource::Device, 48000);
            break;
        case Op::AdoptSteady:
            clock.adoptReference(ReferenceSource::SteadyClock, 48000);
            break;
        case Op::AdoptNone:
            clock.adoptReference(ReferenceSource::None, 48000);
            break;
        case Op::ReseatDevice44k:
            clock.reseatReference(ReferenceSource::Device, 44100);
            break;
        case Op::ReseatSteady:
            clock.reseatReference(ReferenceSource::SteadyClock, 48000);
            break;
        case Op::Window:
            clock.addRenderedBlock(clock.timeMap().sampleRate);
            wall.advance(static_cast<std::int64_t>(step.wallRatio * kSecond));
            clock.sampleReference();
            break;
        case Op::Stalled:
            wall.advance(5 * kMs);
            clock.sampleReference();
            break;
        }
        EXPECT_EQ(clock.state(), step.expected) << clk::lockStateName(clock.state());
    }
}

TEST_F(ClockServiceTest, ReanchorOnlyOnTheSteadyClock)
{
    struct Case
    {
        ReferenceSource source;
        bool reanchors;
    };
    for (const Case &c : {Case{ReferenceSource::None, false}, Case{ReferenceSource::Device, false},
                          Case{ReferenceSource::SteadyClock, true}}) {
        SCOPED_TRACE(static_cast<int>(c.source));
        clock.adoptReference(c.source, 48000);
        clock.addRenderedBlock(48000);
        wall.advance(3 * kSecond); // the silent device fell two seconds behind
        const std::int64_t generation = clock.discontinuityCount();
        EXPECT_EQ(clock.reanchorSteadyClock(), c.reanchors);
        EXPECT_EQ(clock.discontinuityCount(), generation + (c.reanchors ? 1 : 0));
        if (c.reanchors) {
            const clk::TimeMap map = clock.timeMap();
            EXPECT_EQ(map.mediaNsAtWallAnchor, kSecond);
            EXPECT_EQ(map.wallAnchorNs, wall.nowNs());
            EXPECT_EQ(clock.mediaForWallNs(wall.nowNs()), kSecond);
        }
    }
}

TEST_F(ClockServiceTest, ContinuousTimeStaysInsideTheBlockAndNeverGoesBack)
{
    const std::int64_t start = wall.nowNs();
    clock.adoptReference(ReferenceSource::Device, 48000);
    struct Step
    {
        std::int64_t framesAdded;
        std::int64_t wallOffsetNs;
        std::int64_t expectedNs;
    };
    const Step steps[] = {
        {480, 10 * kMs, 10 * kMs}, // at the block: the position itself
        {0, 15 * kMs, 15 * kMs},   // between blocks: interpolated
        {0, 35 * kMs, 20 * kMs},   // a late block: held at the end of the block playing
        {0, 12 * kMs, 20 * kMs},   // interpolation falls back: the reading does not
        {480, 25 * kMs, 25 * kMs},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.wallOffsetNs);
        if (step.framesAdded > 0)
            clock.addRenderedBlock(step.framesAdded);
        wall.set(start + step.wallOffsetNs);
        EXPECT_EQ(clock.mediaNowContinuousNs(), step.expectedNs);
    }
    // A new generation starts its readings afresh, even below the old ones.
    clock.reseatReference(ReferenceSource::Device, 48000);
    EXPECT_EQ(clock.mediaNowContinuousNs(), 20 * kMs);
    wall.advance(3 * kMs);
    EXPECT_EQ(clock.mediaNowContinuousNs(), 23 * kMs);
}

// Readers on several threads while the device renders and the pacer samples:
// within one generation no reader ever sees continuous time decrease.
TEST_F(ClockServiceTest, ContinuousTimeIsMonotonicAcrossThreads)
{
    clock.adoptReference(ReferenceSource::Device, 48000);
    const std::int64_t generation = clock.discontinuityCount();
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            std::int64_t last = clock.mediaNowContinuousNs();
            while (!done.load()) {
                const std::int64_t now = clock.mediaNowContinuousNs();
                if (now < last)
                    backwards.fetch_add(1);
                last = now;
            }
        });
    }
    for (int block = 0; block < 20000; ++block) {
        clock.addRenderedBlock(256);
        // A jittery steady clock that sometimes steps back, as the estimate does.
        wall.advance(block % 7 == 0 ? -2 * kMs : 6 * kMs);
        if (block % 50 == 0)
            clock.sampleReference();
    }
    done.store(true);
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(clock.discontinuityCount(), generation);
    EXPECT_EQ(backwards.load(), 0);
}

TEST_F(ClockServiceTest, UtcRoundsHalfAwayFromZero)
{
    clock.adoptReference(ReferenceSource::Device, 48000);
    wall.advance(10 * kSecond);
    const std::int64_t utcNowMs = 1'700'000'000'000;
    struct Case
    {
        std::int64_t agoNs;
        std::int64_t expectedOffsetMs;
    };
    const Case cases[] = {
        {0, 0},           {1'499'600, -1}, {1'500'000, -2}, {2'500'000, -3},
        {-1'499'600, 1},  {-1'500'000, 2}, {999'999'999, -1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.agoNs);
        const std::int64_t media = clock.mediaForWallNs(wall.nowNs() - c.agoNs);
        EXPECT_EQ(clock.utcMsForMediaNs(media, utcNowMs), utcNowMs + c.expectedOffsetMs);
    }
}

TEST_F(ClockServiceTest, ReferencePolicyDecidesAcceptedDevices)
{
    struct Case
    {
        int mode;
        const char *policyDevice;
        const char *candidate;
        bool accepted;
    };
    const Case cases[] = {
        {0, "", "hw:1", true},     {0, "hw:2", "hw:1", true}, {1, "hw:1", "hw:1", true},
        {1, "hw:1", "HW:1", false}, {1, "hw:1", "hw:1 ", false}, {1, "", "", false},
        {1, "", "hw:1", false},    {2, "hw:1", "hw:1", false}, {7, "", "hw:1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " '" + c.policyDevice + "' '" + c.candidate + "'");
        clock.setReferencePolicy({c.mode, c.policyDevice});
        EXPECT_EQ(clock.acceptsAsReference(c.candidate), c.accepted);
        EXPECT_EQ(clock.referencePolicy().deviceId, c.policyDevice);
    }
}

TEST(LockStateName, NamesEveryStateAndUnknown)
{
    struct Case
    {
        int value;
        const char *name;
    };
    const Case cases[] = {{0, "Unlocked"}, {1, "Locking"}, {2, "Locked"}, {3, "Flywheel"},
                          {4, "Free"},     {5, "Failed"},  {7, "Unknown"}, {-1, "Unknown"}};
    for (const Case &c : cases)
        EXPECT_STREQ(clk::lockStateName(static_cast<LockState>(c.value)), c.name) << c.value;
}

} // namespace
