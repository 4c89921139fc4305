// The pool that opens files: tasks in order on at most its threads, a bad
// task losing only itself, and a stop that does not wait for ever on a file
// that never answers.
#include "engine/workpool/TaskPool.h"
#include "engine/workpool/WorkerThread.h"
#include "tests/engine/codec/LogCapture.h"
#include "tests/engine/workpool/StalledFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using workpool::TaskPool;
using workpool::WorkerThread;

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

// Holds every task that enters until the test opens it.
struct Gate
{
    void pass()
    {
        std::unique_lock lock(mutex);
        ++inside;
        most = std::max(most, inside);
        opened.wait(lock, [this] { return open; });
        --inside;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    int insideNow()
    {
        std::lock_guard lock(mutex);
        return inside;
    }

    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int inside = 0;
    int most = 0;
};

TEST(TaskPool, RunsTasksInOrderOnAtMostItsThreads)
{
    TaskPool pool(4, "test-pool");
    Gate gate;
    std::mutex orderMutex;
    std::vector<int> started;
    std::atomic<int> finished{0};
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(pool.run([&, i] {
            {
                std::lock_guard lock(orderMutex);
                started.push_back(i);
            }
            gate.pass();
            ++finished;
        }));
    }
    ASSERT_TRUE(eventually([&] { return gate.insideNow() == 4; }));
    EXPECT_EQ(pool.threadCount(), 4);
    gate.release();
    ASSERT_TRUE(eventually([&] { return finished.load() == 7; }));
    EXPECT_EQ(gate.most, 4);
    std::lock_guard lock(orderMutex);
    // Four begin together, in any order; the rest only once a thread is free.
    // Which of those three records itself first is up to the threads: the
    // order they are taken in is checked on one thread below.
    ASSERT_EQ(started.size(), 7u);
    std::vector<int> rest(started.begin() + 4, started.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<int>{4, 5, 6}));
}

TEST(TaskPool, OneThreadRunsTasksInTheOrderGiven)
{
    TaskPool pool(1, "test-pool");
    std::mutex orderMutex;
    std::vector<int> started;
    std::atomic<int> finished{0};
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(pool.run([&, i] {
            std::lock_guard lock(orderMutex);
            started.push_back(i);
            ++finished;
        }));
    }
    ASSERT_TRUE(eventually([&] { return finished.load() == 7; }));
    std::lock_guard lock(orderMutex);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(TaskPool, AThrowingTaskLosesOnlyItself)
{
    LogCapture log;
    TaskPool pool(1, "test-pool");
    std::atomic<bool> ranAfter{false};
    ASSERT_TRUE(pool.run([] { throw std::runtime_error("bad file"); }));
    ASSERT_TRUE(pool.run([&] { ranAfter = true; }));
    ASSERT_TRUE(eventually([&] { return ranAfter.load(); }));
    bool logged = false;
    for (const LogCapture::Line &line : log.lines("workpool"))
        logged = logged || line.text.find("bad file") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(TaskPool, StopLeavesATaskStuckInAFileBehindAndDropsTheRest)
{
    stalltest::StalledFile file;
    ASSERT_TRUE(file.made);
    ASSERT_EQ(WorkerThread::leftBehindRunning(), 0);
    TaskPool::Seams seams;
    seams.stuckCallWait = std::chrono::milliseconds(200);
    auto pool = std::make_unique<TaskPool>(1, "test-pool", seams);

    // What the stuck task uses after its call returns is its own.
    auto inside = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> queuedRan{false};
    ASSERT_TRUE(pool->run([inside, returned, path = file.path] {
        *inside = true;
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0)
            ::close(fd);
        *returned = true;
    }));
    ASSERT_TRUE(pool->run([&] { queuedRan = true; }));
    ASSERT_TRUE(eventually([&] { return inside->load(); }));

    EXPECT_FALSE(pool->stop());
    EXPECT_FALSE(returned->load()) << "the stop waited for the file";
    EXPECT_FALSE(pool->run([] {})) << "a stopped pool takes no more";
    pool.reset();

    file.release();
    EXPECT_TRUE(eventually([] { return WorkerThread::leftBehindRunning() == 0; }));
    EXPECT_TRUE(returned->load());
    EXPECT_FALSE(queuedRan.load());
}

} // namespace
