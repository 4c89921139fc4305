#include "engine/show/ShowScheduler.h"

#include "engine/clk/ClockService.h"
#include "engine/rt/SteadyClock.h"
#include "engine/show/ShowThread.h"

#include "tests/engine/clk/FakeWallClock.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using show::ShowScheduler;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kDay = 86'400'000 * kMs;

// A scheduler on a clock the test sets by hand; timeouts are run by calling
// what the timer would.
class SchedulerTest : public testing::Test
{
protected:
    SchedulerTest() { scheduler.setClockOverride([this] { return now; }); }

    qint64 now = 0;
    ShowScheduler scheduler{nullptr};
    std::vector<std::string> ran;

    std::function<void()> record(std::string name)
    {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(SchedulerTest, RunsByTimeThenInTheOrderScheduled)
{
    scheduler.at(100, record("b1"));
    scheduler.at(100, record("b2"));
    scheduler.at(50, record("a"));
    scheduler.at(101, record("c"));
    scheduler.at(100, record("b3"));
    now = 100;
    scheduler.runDue();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b1", "b2", "b3"}));
    EXPECT_EQ(scheduler.armedMs(), std::optional<int>(1));
}

TEST_F(SchedulerTest, EntryAddedByACallbackWaitsForTheNextTimeout)
{
    scheduler.at(10, [this] {
        ran.push_back("first");
        scheduler.at(5, record("added")); // already passed
    });
    now = 10;
    scheduler.runDue();
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_EQ(scheduler.armedMs(), std::optional<int>(0));
    scheduler.runDue();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "added"}));
    EXPECT_EQ(scheduler.armedMs(), std::nullopt);
}

TEST_F(SchedulerTest, ArmsForWholeMillisecondsRoundedUp)
{
    const struct
    {
        qint64 aheadNs;
        int ms;
    } cases[] = {
        {3'500'000, 4},
        {4 * kMs, 4},
        {1, 1},
        {0, 0},
        {-5 * kMs, 0},
        {20 * kDay, 1'000'000'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.aheadNs);
        ShowScheduler s(nullptr);
        s.setClockOverride([] { return qint64(7); });
        s.at(7 + c.aheadNs, [] {});
        EXPECT_EQ(s.armedMs(), std::optional<int>(c.ms));
    }
}

TEST_F(SchedulerTest, EarlyTimeoutOnlyRearms)
{
    scheduler.at(10 * kMs, record("a"));
    now = 5 * kMs;
    scheduler.runDue();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(scheduler.armedMs(), std::optional<int>(5));
}

TEST_F(SchedulerTest, CancelRemovesAnEntryUnrun)
{
    const quint64 only = scheduler.at(10 * kMs, record("only"));
    EXPECT_EQ(scheduler.armedMs(), std::optional<int>(10));
    scheduler.cancel(only);
    EXPECT_EQ(scheduler.armedMs(), std::nullopt);
    now = 20 * kMs;
    scheduler.runDue();
    EXPECT_TRUE(ran.empty());

    // An id that already ran, or was never handed out, changes nothing.
    const quint64 first = scheduler.at(20 * kMs, record("first"));
    scheduler.at(30 * kMs, record("second"));
    scheduler.runDue();
    scheduler.cancel(first);
    scheduler.cancel(9999);
    EXPECT_EQ(scheduler.armedMs(), std::optional<int>(10));
    now = 30 * kMs;
    scheduler.runDue();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SchedulerTest, IdsAreNeverReused)
{
    const quint64 a = scheduler.at(0, [] {});
    scheduler.cancel(a);
    const quint64 b = scheduler.at(0, [] {});
    EXPECT_NE(a, 0u);
    EXPECT_GT(b, a);
}

TEST_F(SchedulerTest, ClockOverrideRearms)
{
    scheduler.at(10 * kMs, record("a"));
    EXPECT_EQ(scheduler.armedMs(), std::optional<int>(10));
    scheduler.setClockOverride([] { return 8 * kMs; });
    EXPECT_EQ(scheduler.armedMs(), std::optional<int>(2));
    EXPECT_EQ(scheduler.nowNs(), 8 * kMs);
    EXPECT_EQ(scheduler.counterNs(), 8 * kMs);
}

// Its pending callbacks never run, and what they hold is let go.
TEST(ShowSchedulerTest, DestroyedSchedulerRunsNothing)
{
    auto held = std::make_shared<int>(0);
    bool ran = false;
    {
        ShowScheduler scheduler(nullptr);
        scheduler.setClockOverride([] { return qint64(100); });
        scheduler.at(0, [&ran, held] { ran = true; });
        scheduler.at(50, [&ran, held] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1);
}

// A show without a media clock yet still schedules: on the steady clock.
TEST(ShowSchedulerTest, WithoutAClockTheSteadyClockRuns)
{
    ShowScheduler scheduler(nullptr);
    const qint64 before = rt::steadyNowNs();
    const qint64 now = scheduler.nowNs();
    const qint64 counter = scheduler.counterNs();
    const qint64 after = rt::steadyNowNs();
    EXPECT_GE(now, before);
    EXPECT_LE(now, counter);
    EXPECT_LE(counter, after);

    const qint64 target = scheduler.nowNs() + 5 * kMs;
    std::optional<qint64> ranAt;
    scheduler.at(target, [&ranAt] { ranAt = rt::steadyNowNs(); });
    while (!ranAt)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_GE(*ranAt, target);
}

TEST(ShowSchedulerTest, FollowsTheMediaClock)
{
    clktest::FakeWallClock wall;
    clk::ClockService clock(48000, wall);
    clock.adoptReference(clk::ReferenceSource::Device, 48000);
    ShowScheduler scheduler(&clock);

    bool ran = false;
    scheduler.at(10 * kMs, [&ran] { ran = true; });
    scheduler.runDue();
    EXPECT_FALSE(ran);
    // 10 ms at 48 kHz, on time: the counter and the continuous time agree.
    clock.addRenderedBlock(480);
    wall.advance(10 * kMs);
    EXPECT_EQ(scheduler.counterNs(), 10 * kMs);
    EXPECT_EQ(scheduler.nowNs(), 10 * kMs);
    scheduler.runDue();
    EXPECT_TRUE(ran);
}

// Feature cores are made elsewhere and moved onto the show thread; their
// scheduler's timer has to go with them or it never fires.
TEST(ShowSchedulerTest, TimerFollowsTheSchedulerToAnotherThread)
{
    show::ShowThread showThread;
    auto *scheduler = new ShowScheduler(nullptr);
    scheduler->setClockOverride([] { return qint64(0); });
    scheduler->moveToThread(showThread.thread());

    std::atomic<QThread *> ranOn{nullptr};
    showThread.post([scheduler, &ranOn] { scheduler->at(0, [&ranOn] { ranOn = QThread::currentThread(); }); });
    while (!ranOn)
        QThread::yieldCurrentThread();
    EXPECT_EQ(ranOn.load(), showThread.thread());
    showThread.post([scheduler] { delete scheduler; });
    EXPECT_TRUE(showThread.sync(60000));
}

} // namespace
