// Jobs whose file never answers: the pool's stop and remove wait for them a
// bounded time only, and a worker left inside such a call ends quietly once
// the file answers, whatever happened to the pool meanwhile.
#include "engine/workpool/DecodePool.h"
#include "engine/workpool/Pumpable.h"
#include "engine/workpool/WorkerThread.h"
#include "tests/engine/codec/LogCapture.h"
#include "tests/engine/workpool/StalledFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using stalltest::StalledFile;
using workpool::DecodePool;
using workpool::Pumpable;
using workpool::WorkerThread;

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

// Its first pump opens and reads its file, as a decoder does, and stays
// inside the open while the file does not answer; later pumps only count.
class OpeningJob : public Pumpable
{
public:
    explicit OpeningJob(std::string path) : m_path(std::move(path)) {}

    bool pump() override
    {
        if (pumps.fetch_add(1) == 0) {
            inside = true;
            const int fd = ::open(m_path.c_str(), O_RDONLY);
            if (fd >= 0) {
                char first = 0;
                [[maybe_unused]] const auto got = ::read(fd, &first, 1);
                ::close(fd);
            }
            returned = true;
        }
        return true;
    }

    std::atomic<int> pumps{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> returned{false};

private:
    std::string m_path;
};

class CountingJob : public Pumpable
{
public:
    bool pump() override
    {
        ++pumps;
        return true;
    }
    std::atomic<int> pumps{0};
};

DecodePool::Seams shortWait()
{
    DecodePool::Seams seams;
    seams.stuckCallWait = std::chrono::milliseconds(200);
    return seams;
}

std::vector<std::string> warningTexts(const LogCapture &log)
{
    std::vector<std::string> texts;
    for (const LogCapture::Line &line : log.lines("workpool")) {
        if (line.level == logging::Level::Warning)
            texts.push_back(line.text);
    }
    return texts;
}

class DecodePoolStuckCallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(file.made);
        ASSERT_EQ(WorkerThread::leftBehindRunning(), 0);
    }

    // A failed check may leave a worker inside the job: let it out before
    // the job goes.
    void TearDown() override
    {
        file.release();
        eventually([] { return WorkerThread::leftBehindRunning() == 0; });
    }

    // The file answers; every worker left behind comes out and ends.
    void answerAndWaitForTheWorker()
    {
        file.release();
        EXPECT_TRUE(eventually([] { return WorkerThread::leftBehindRunning() == 0; }));
        EXPECT_TRUE(stuck.returned.load());
    }

    StalledFile file;
    OpeningJob stuck{file.path};
    LogCapture log;
};

TEST_F(DecodePoolStuckCallTest, StopLeavesTheStuckWorkerBehindAndStartMakesFreshOnes)
{
    DecodePool pool(1, shortWait());
    pool.add(&stuck, file.path);
    ASSERT_TRUE(pool.start());
    ASSERT_TRUE(eventually([&] { return stuck.inside.load(); }));

    pool.stop();
    EXPECT_FALSE(stuck.returned.load()) << "the stop waited for the file";
    EXPECT_FALSE(pool.running());
    EXPECT_EQ(WorkerThread::leftBehindRunning(), 1);
    EXPECT_EQ(warningTexts(log), std::vector<std::string>{"decode worker left behind: still waiting for " + file.path});

    // The worker left behind never takes work again: a fresh one pumps,
    // while the stuck job stays claimed by the call it is in.
    CountingJob other;
    pool.add(&other);
    ASSERT_TRUE(pool.start());
    ASSERT_TRUE(eventually([&] { return other.pumps.load() >= 2; }));
    EXPECT_EQ(stuck.pumps.load(), 1);

    answerAndWaitForTheWorker();
    // Back in the pool's hands, the job is pumped by the fresh worker.
    EXPECT_TRUE(eventually([&] { return stuck.pumps.load() >= 2; }));
    pool.stop();
    EXPECT_EQ(warningTexts(log).size(), 1u);
}

TEST_F(DecodePoolStuckCallTest, RemoveLeavesTheJobToItsWorkerWhichFreesWhatWasHandedOver)
{
    DecodePool pool(1, shortWait());
    pool.add(&stuck, file.path);
    ASSERT_TRUE(pool.start());
    ASSERT_TRUE(eventually([&] { return stuck.inside.load(); }));

    EXPECT_FALSE(pool.remove(&stuck));
    EXPECT_EQ(pool.size(), 0);
    EXPECT_FALSE(pool.remove(&stuck)) << "the worker is still inside the job";
    EXPECT_EQ(warningTexts(log),
              std::vector<std::string>{"decode job left to its worker: still waiting for " + file.path});

    // What the call may still touch is freed by the worker, after the call.
    std::atomic<bool> freed{false};
    std::atomic<bool> freedAfterTheCall{false};
    std::thread::id freedOn;
    pool.handOver(&stuck, std::shared_ptr<void>(new int(0), [&](int *p) {
                      delete p;
                      freedAfterTheCall = stuck.returned.load();
                      freedOn = std::this_thread::get_id();
                      freed = true;
                  }));
    EXPECT_FALSE(freed.load());

    CountingJob other;
    pool.add(&other);
    file.release();
    ASSERT_TRUE(eventually([&] { return freed.load(); }));
    EXPECT_TRUE(freedAfterTheCall.load());
    EXPECT_NE(freedOn, std::this_thread::get_id());
    // The worker went back to work and never pumped the removed job again.
    EXPECT_TRUE(eventually([&] { return other.pumps.load() >= 1; }));
    EXPECT_EQ(stuck.pumps.load(), 1);
    EXPECT_TRUE(pool.remove(&stuck));

    // Handed over once the call is done, it is freed at once.
    bool freedAtOnce = false;
    pool.handOver(&stuck, std::shared_ptr<void>(new int(0), [&](int *p) {
                      delete p;
                      freedAtOnce = true;
                  }));
    EXPECT_TRUE(freedAtOnce);
    pool.stop();
    EXPECT_EQ(WorkerThread::leftBehindRunning(), 0);
}

// The pool's bookkeeping belongs to its workers as much as to the pool: one
// left inside a call outlives the pool and still finds it when it returns.
TEST_F(DecodePoolStuckCallTest, AWorkerStuckWhenThePoolIsDestroyedEndsQuietlyLater)
{
    auto pool = std::make_unique<DecodePool>(2, shortWait());
    CountingJob other;
    pool->add(&stuck, file.path);
    pool->add(&other);
    ASSERT_TRUE(pool->start());
    ASSERT_TRUE(eventually([&] { return stuck.inside.load() && other.pumps.load() >= 1; }));

    pool.reset();
    EXPECT_FALSE(stuck.returned.load());
    EXPECT_EQ(WorkerThread::leftBehindRunning(), 1);

    const int otherPumps = other.pumps.load();
    answerAndWaitForTheWorker();
    EXPECT_EQ(other.pumps.load(), otherPumps) << "a worker left behind took more work";
    EXPECT_EQ(warningTexts(log).size(), 1u);
}

} // namespace
