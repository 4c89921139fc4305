#include "tests/engine/audioengine/EngineTestSupport.h"

#include "engine/clk/ClockService.h"

#include <gtest/gtest.h>

using audioengine::EngineTestAccess;
using namespace enginetest;

namespace {

constexpr std::int64_t kBlockFrames = 256;
constexpr std::int64_t kPeriodNs = 5'333'333;

class EnginePacerTest : public ::testing::Test
{
protected:
    std::int64_t blocksRendered() { return engine.clock().framesRenderedNow() / kBlockFrames; }

    // Starts the engine and waits until the pacer has rendered its first
    // block and parked at the start time.
    void startParked(const audioengine::EngineConfig &config, bool expectStarted = true)
    {
        EXPECT_EQ(engine.start(config), expectStarted);
        ASSERT_TRUE(harness.clock.waitParked(0));
    }

    EngineHarness harness{EngineHarness::Setup{}};
    audioengine::Engine &engine = *harness.engine;
};

TEST_F(EnginePacerTest, TheSilentDevicePaces1875BlocksPerTenSeconds)
{
    startParked(busesOnly({"main"}));
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), EngineTestAccess::silentIndex(engine));
    const std::int64_t before = blocksRendered();

    harness.clock.setLimit(harness.clock.startNs() + 10'000'000'000);
    ASSERT_TRUE(harness.clock.waitParked(1));

    EXPECT_EQ(blocksRendered() - before, 1875);
    // The media clock followed the blocks.
    EXPECT_NEAR(static_cast<double>(engine.clock().mediaNowNs()), 10'000'000'000.0, 2.0 * kPeriodNs);
}

TEST_F(EnginePacerTest, AStallIsCaughtUpAtMostEightBlocksPerCycle)
{
    startParked(busesOnly({"main"}));
    // The engine's pacer stays parked; this thread runs the cycles.
    auto state = EngineTestAccess::beginPacer(engine);
    harness.clock.advance(100'000'000);

    std::int64_t before = blocksRendered();
    EngineTestAccess::pacerCycle(engine, state);
    EXPECT_EQ(blocksRendered() - before, 1 + 8);

    before = blocksRendered();
    EngineTestAccess::pacerCycle(engine, state);
    EXPECT_EQ(blocksRendered() - before, 1 + 7);

    // Caught up: the cycle slept until its next block is due, so media time
    // trails the wall clock by less than two blocks, not by the stall.
    const std::int64_t lag = engine.clock().mediaForWallNs(harness.clock.nowNs()) - engine.clock().mediaNowNs();
    EXPECT_LT(lag, 2 * kPeriodNs);
}

TEST_F(EnginePacerTest, AJumpOfMoreThanASecondReanchorsInsteadOfCatchingUp)
{
    startParked(busesOnly({"main"}));
    auto state = EngineTestAccess::beginPacer(engine);
    const std::int64_t generation = engine.clock().discontinuityCount();
    harness.clock.advance(2'000'000'000);

    std::int64_t before = blocksRendered();
    EngineTestAccess::pacerCycle(engine, state);
    EXPECT_EQ(blocksRendered() - before, 1);
    EXPECT_EQ(engine.clock().discontinuityCount(), generation + 1);

    before = blocksRendered();
    EngineTestAccess::pacerCycle(engine, state);
    EXPECT_EQ(blocksRendered() - before, 1);
}

TEST_F(EnginePacerTest, WithoutBusesTheMediaClockStillAdvancesUntilStop)
{
    startParked(audioengine::EngineConfig{}, false);
    EXPECT_EQ(engine.clock().state(), clk::LockState::Free);
    const std::int64_t before = engine.clock().mediaNowNs();

    harness.clock.setLimit(harness.clock.startNs() + 1'000'000'000);
    ASSERT_TRUE(harness.clock.waitParked(1));
    EXPECT_EQ(engine.clock().mediaNowNs() - before, 187 * kBlockFrames * 1'000'000'000 / 48000);

    harness.shutDown();
    EXPECT_EQ(engine.clock().state(), clk::LockState::Failed);
}

TEST_F(EnginePacerTest, StopLeavesTheMediaClockFailed)
{
    startParked(busesOnly({"main"}));
    EXPECT_EQ(engine.clock().state(), clk::LockState::Free);
    harness.shutDown();
    EXPECT_EQ(engine.clock().state(), clk::LockState::Failed);
}

} // namespace
