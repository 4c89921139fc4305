#include "tests/engine/audioengine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

using audioengine::EngineTestAccess;
using namespace enginetest;

namespace {

// Holds the control thread inside a posted function until let go. The
// posted function owns what it waits on: it may still be running when the
// blocker is gone.
class ControlBlocker
{
public:
    explicit ControlBlocker(audioengine::Engine &engine)
        : m_release(std::make_shared<std::promise<void>>())
    {
        auto entered = std::make_shared<std::promise<void>>();
        std::future<void> enteredFuture = entered->get_future();
        std::shared_future<void> released = m_release->get_future().share();
        engine.postToControl([entered, released] {
            entered->set_value();
            released.wait();
        });
        enteredFuture.wait();
    }
    ~ControlBlocker() { letGo(); }

    void letGo()
    {
        if (!m_released.exchange(true))
            m_release->set_value();
    }

private:
    std::shared_ptr<std::promise<void>> m_release;
    std::atomic<bool> m_released{false};
};

EngineHarness::Setup onSteadyClock()
{
    EngineHarness::Setup setup;
    setup.fakeClock = false;
    return setup;
}

class EngineControlTest : public ::testing::Test
{
protected:
    EngineHarness harness{onSteadyClock()};
    audioengine::Engine &engine = *harness.engine;
};

TEST_F(EngineControlTest, TheCommandRingKeeps256SettingsInOrderAndDropsThe257th)
{
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    {
        ControlBlocker blocker(engine);
        for (int i = 1; i <= 257; ++i)
            engine.setBusMasterGain(0, static_cast<float>(i) / 1000.0f);
        EXPECT_EQ(engine.droppedCommands(), 1u);
    }
    flushControl(engine);

    // The 256th setting was the last one applied.
    EXPECT_FLOAT_EQ(EngineTestAccess::bus(engine, 0).masterGain, 0.256f);
    const auto &silent = EngineTestAccess::node(engine, EngineTestAccess::silentIndex(engine));
    EXPECT_FLOAT_EQ(silent.mixer->masterGain(0), 0.256f);
}

TEST_F(EngineControlTest, TransportCommandsWaitWhenTheRingIsFullAndKeepTheirOrder)
{
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    ASSERT_NE(handle, audioengine::kInvalidSource);
    {
        ControlBlocker blocker(engine);
        for (int i = 0; i < 256; ++i)
            engine.setBusMasterGain(0, 0.5f);
        engine.play(handle, 0.0);
        engine.pauseSource(handle, 10.0);
        engine.stopSource(handle, 10.0);
        // Comes after the transport commands, so it must not overtake them
        // nor be lost while they wait.
        engine.setBusMasterGain(0, 0.75f);
        EXPECT_EQ(engine.droppedCommands(), 0u);
    }
    flushControl(engine);

    EXPECT_EQ(EngineTestAccess::slot(engine, handle)->transportCommands, 3u);
    EXPECT_FLOAT_EQ(EngineTestAccess::bus(engine, 0).masterGain, 0.75f);
}

TEST_F(EngineControlTest, CommandsForHandlesThatAreNotLoadedChangeNothing)
{
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    for (std::uint32_t other : {0u, 1025u, handle + 1})
        engine.play(other, 0.0);
    flushControl(engine);
    EXPECT_EQ(EngineTestAccess::slot(engine, handle)->transportCommands, 0u);
    EXPECT_FALSE(engine.isLoaded(handle + 1));
}

TEST_F(EngineControlTest, RunOnControlRefusesBeforeStartAndAfterStop)
{
    bool ran = false;
    EXPECT_FALSE(engine.runOnControl([&] { return ran = true; }));
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    EXPECT_TRUE(engine.runOnControl([] { return true; }));
    harness.shutDown();
    EXPECT_FALSE(engine.runOnControl([&] { return ran = true; }));
    EXPECT_FALSE(ran);
}

TEST_F(EngineControlTest, RunOnControlRunsInlineOnTheControlThread)
{
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    std::promise<std::pair<bool, std::thread::id>> inner;
    std::thread::id controlThread;
    engine.postToControl([&] {
        controlThread = std::this_thread::get_id();
        std::thread::id ranOn;
        const bool result = engine.runOnControl([&] {
            ranOn = std::this_thread::get_id();
            return true;
        });
        inner.set_value({result, ranOn});
    });
    const auto [result, ranOn] = inner.get_future().get();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, controlThread);
}

TEST(EngineControlTimeoutTest, ARequestThatTimesOutIsCancelledAndNeverRuns)
{
    EngineHarness::Setup setup = onSteadyClock();
    setup.controlTimeoutMs = 20;
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(busesOnly({"main"})));

    std::atomic<bool> ran{false};
    {
        ControlBlocker blocker(engine);
        // The function refers to a local of this scope, as loads do.
        int local = 0;
        EXPECT_FALSE(engine.runOnControl([&] {
            local = 1;
            ran = true;
            return true;
        }));
    }
    // A later request passes every queued one. Its own 20 ms can run out on
    // a busy machine too, so it is asked again until it is answered; the
    // cancelled one must never run meanwhile.
    bool answered = false;
    for (int attempt = 0; attempt < 100 && !answered; ++attempt)
        answered = engine.runOnControl([] { return true; });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(ran.load());
}

TEST_F(EngineControlTest, StartRefusesNoBusesAndTooManyBuses)
{
    EXPECT_FALSE(engine.start(audioengine::EngineConfig{}));
    EXPECT_FALSE(engine.isRunning());
    std::vector<std::string> ids;
    for (int i = 0; i < 33; ++i)
        ids.push_back("bus" + std::to_string(i));
    EXPECT_FALSE(engine.start(busesOnly(ids)));
    EXPECT_FALSE(engine.isRunning());
    ids.pop_back();
    EXPECT_TRUE(engine.start(busesOnly(ids)));
    EXPECT_TRUE(engine.start(busesOnly({"other"})));
    EXPECT_EQ(engine.busCount(), 32);
}

TEST_F(EngineControlTest, SpareBusSlotsFillUpToThirtyTwo)
{
    struct Case
    {
        int configured;
        int spares;
        std::size_t slots;
    };
    for (const Case c : {Case{20, 16, 32}, Case{32, 8, 32}, Case{3, 2, 5}}) {
        EngineHarness::Setup setup;
        setup.spareBusNodes = c.spares;
        EngineHarness local(setup);
        std::vector<std::string> ids;
        for (int i = 0; i < c.configured; ++i)
            ids.push_back("bus" + std::to_string(i));
        ASSERT_TRUE(local.engine->start(busesOnly(ids)));
        const auto &silent = EngineTestAccess::node(*local.engine, EngineTestAccess::silentIndex(*local.engine));
        EXPECT_EQ(silent.buses.size(), c.slots) << c.configured << " buses, " << c.spares << " spares";
        EXPECT_EQ(local.engine->busCount(), c.configured);
    }
}

} // namespace
