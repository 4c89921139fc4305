#include "engine/workpool/DecodePool.h"
#include "engine/workpool/Pumpable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using workpool::DecodePool;
using workpool::Pumpable;

constexpr std::int64_t kMs = 1'000'000;

// Polls until `done` holds; the bound only keeps a broken pool from hanging
// the run.
bool eventually(const std::function<bool()> &done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// What the workers did, in order, by name.
class Journal
{
public:
    void note(const std::string &what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(what);
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::size_t size() const { return entries().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

class NamedJob : public Pumpable
{
public:
    NamedJob(Journal &journal, std::string name, bool result = true)
        : m_journal(journal), m_name(std::move(name)), m_result(result)
    {
    }
    bool pump() override
    {
        m_journal.note(m_name);
        return m_result;
    }

private:
    Journal &m_journal;
    std::string m_name;
    bool m_result;
};

// One worker and a clock that moves only when the test says, so which job
// is due and which goes first is exact.
class PacedPoolTest : public testing::Test
{
protected:
    PacedPoolTest()
        : pool(1, DecodePool::Seams{[this] { return now.load(); }, {}})
    {
    }

    // Lets the worker run everything due so far: a parked function is
    // claimed before any pump, so once it has run the pool is idle again.
    void settle(Pumpable *on)
    {
        std::atomic<bool> ran{false};
        pool.park(on, [&] { ran = true; });
        ASSERT_TRUE(eventually([&] { return ran.load(); }));
    }

    void advance(std::int64_t ns)
    {
        now += ns;
        pool.wake();
    }

    std::atomic<std::int64_t> now{1000 * kMs};
    Journal journal;
    DecodePool pool;
};

TEST(DecodePoolTest, ThreadCountIsAtLeastOne)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {3, 3}};
    for (const auto &[asked, made] : cases) {
        DecodePool pool(asked);
        EXPECT_EQ(pool.threadCount(), made) << asked;
        EXPECT_FALSE(pool.running());
    }
}

TEST(DecodePoolTest, RegistersEachJobOnce)
{
    Journal journal;
    NamedJob a(journal, "A");
    DecodePool pool(1);
    pool.add(nullptr);
    pool.add(&a);
    pool.add(&a);
    EXPECT_EQ(pool.size(), 1);
    pool.remove(&a);
    pool.remove(&a);
    EXPECT_EQ(pool.size(), 0);
    // Nothing runs on a job that is not registered.
    bool ran = false;
    pool.park(&a, [&] { ran = true; });
    pool.park(nullptr, [&] { ran = true; });
    pool.park(&a, {});
    EXPECT_TRUE(pool.start());
    EXPECT_TRUE(pool.start());
    pool.stop();
    pool.stop();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(PacedPoolTest, NewJobsFirstThenLeastRecentlyPumpedEveryTwoMilliseconds)
{
    NamedJob a(journal, "A");
    NamedJob b(journal, "B");
    NamedJob c(journal, "C");
    pool.add(&a);
    pool.add(&b);
    ASSERT_TRUE(pool.start());
    ASSERT_TRUE(eventually([&] { return journal.size() == 2; }));

    // Not due again before 2 ms.
    advance(2 * kMs - 1);
    settle(&a);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"A", "B"}));

    // C joins while A and B fall due in the same instant: the job never
    // pumped goes first, then the older of the two.
    pool.park(&b, [&] {
        journal.note("parked on B");
        now += 1;
        pool.add(&c);
    });
    ASSERT_TRUE(eventually([&] { return journal.size() == 6; }));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"A", "B", "parked on B", "C", "A", "B"}));

    advance(2 * kMs);
    ASSERT_TRUE(eventually([&] { return journal.size() == 9; }));
    settle(&a);
    const std::vector<std::string> rounds = journal.entries();
    EXPECT_EQ(std::vector<std::string>(rounds.begin() + 6, rounds.end()),
              (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(PacedPoolTest, FailingJobIsCountedEveryTimeButListedOnce)
{
    NamedJob bad(journal, "bad", false);
    NamedJob good(journal, "good");
    pool.add(&bad);
    pool.add(&good);
    ASSERT_TRUE(pool.start());
    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(eventually([&] { return journal.size() == 2 * round; })) << round;
        advance(2 * kMs);
    }
    ASSERT_TRUE(eventually([&] { return pool.pumpErrors() >= 4; }));
    pool.stop();
    EXPECT_EQ(pool.pumpErrors(), 4u);
    // Stopping forgets the failures but keeps the jobs.
    EXPECT_TRUE(pool.takeFailed().empty());
    EXPECT_EQ(pool.size(), 2);

    const std::size_t before = journal.size();
    ASSERT_TRUE(pool.start());
    advance(2 * kMs);
    ASSERT_TRUE(eventually([&] { return journal.size() == before + 2; }));
    settle(&good);
    EXPECT_EQ(pool.takeFailed(), std::vector<Pumpable *>{&bad});
    EXPECT_TRUE(pool.takeFailed().empty());
    EXPECT_EQ(pool.pumpErrors(), 5u);
}

// A job whose pumps and parked functions all check that nothing else of the
// job runs at the same time.
class GuardedJob : public Pumpable
{
public:
    bool pump() override
    {
        enter();
        ++pumps;
        leave();
        return true;
    }
    void enter()
    {
        if (active.fetch_add(1) != 0)
            ++overlaps;
        // Stay inside long enough for another worker to try its luck.
        for (int i = 0; i < 50; ++i)
            std::this_thread::yield();
    }
    void leave() { active.fetch_sub(1); }

    std::atomic<int> active{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> pumps{0};
};

TEST(DecodePoolTest, ParkedFunctionsRunInOrderAndNeverBesideAPump)
{
    GuardedJob job;
    DecodePool pool(3);
    pool.add(&job);
    ASSERT_TRUE(pool.start());

    constexpr int kParked = 300;
    std::mutex orderMutex;
    std::vector<int> order;
    for (int i = 0; i < kParked; ++i) {
        pool.park(&job, [&, i] {
            job.enter();
            {
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(i);
            }
            job.leave();
        });
        if (i % 10 == 0)
            std::this_thread::yield();
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(orderMutex);
        return order.size() == kParked;
    }));
    ASSERT_TRUE(eventually([&] { return job.pumps.load() >= 3; }));
    pool.stop();

    EXPECT_EQ(job.overlaps.load(), 0);
    for (int i = 0; i < kParked; ++i)
        ASSERT_EQ(order[i], i);
}

// Blocks inside its pump until the test lets it go.
class GatedJob : public Pumpable
{
public:
    bool pump() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        returned = true;
        return false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool open = false;
    std::atomic<bool> returned{false};
};

TEST(DecodePoolTest, RemoveWaitsForARunningPumpAndDiscardsWhatWasParked)
{
    GatedJob job;
    DecodePool pool(2);
    pool.add(&job);
    ASSERT_TRUE(pool.start());
    {
        std::unique_lock<std::mutex> lock(job.mutex);
        job.changed.wait(lock, [&] { return job.inside; });
    }
    std::atomic<bool> parkedRan{false};
    pool.park(&job, [&] { parkedRan = true; });

    std::atomic<bool> removeStarted{false};
    std::atomic<bool> pumpDoneAtReturn{false};
    std::thread remover([&] {
        removeStarted = true;
        pool.remove(&job);
        pumpDoneAtReturn = job.returned.load();
    });
    ASSERT_TRUE(eventually([&] { return removeStarted.load(); }));
    for (int i = 0; i < 100; ++i)
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.open = true;
    }
    job.changed.notify_all();
    remover.join();

    EXPECT_TRUE(pumpDoneAtReturn.load());
    EXPECT_EQ(pool.size(), 0);
    EXPECT_EQ(pool.pumpErrors(), 1u);
    // The failed pump no longer names a job that is gone.
    EXPECT_TRUE(pool.takeFailed().empty());
    pool.stop();
    EXPECT_FALSE(parkedRan.load());
}

TEST(DecodePoolTest, FailedThreadStartLeavesThePoolStoppedAndRestartable)
{
    std::atomic<int> startCalls{0};
    std::atomic<int> workersExited{0};
    DecodePool::Seams seams;
    seams.startThread = [&](std::function<void()> body) {
        // The second worker of the first start cannot be created.
        if (++startCalls == 2)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread([&workersExited, body = std::move(body)] {
            body();
            ++workersExited;
        });
    };
    Journal journal;
    NamedJob job(journal, "job");
    DecodePool pool(3, seams);
    pool.add(&job);

    EXPECT_FALSE(pool.start());
    EXPECT_FALSE(pool.running());
    EXPECT_EQ(startCalls.load(), 2);
    EXPECT_EQ(workersExited.load(), 1);

    EXPECT_TRUE(pool.start());
    EXPECT_TRUE(pool.running());
    EXPECT_EQ(startCalls.load(), 5);
    EXPECT_TRUE(eventually([&] { return journal.size() >= 1; }));
    pool.stop();
    EXPECT_EQ(workersExited.load(), 4);
}

} // namespace
