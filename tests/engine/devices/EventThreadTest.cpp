#include "engine/devices/EventThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using devices::EventThread;

constexpr auto kGenerous = std::chrono::seconds(30);

// Records from any thread in the order things happen.
class Log {
public:
    void add(std::string entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Holds the worker inside one job until released, so the jobs posted
// meanwhile all become due together and run as one batch.
class Gate {
public:
    explicit Gate(EventThread &thread)
    {
        std::shared_future<void> open = m_open.get_future().share();
        std::promise<void> *entered = &m_entered;
        thread.post([open, entered] {
            entered->set_value();
            open.wait();
        });
        m_entered.get_future().wait();
    }
    void open() { m_open.set_value(); }

private:
    std::promise<void> m_entered;
    std::promise<void> m_open;
};

TEST(EventThread, RunsJobsByDueTimeThenPostingOrder)
{
    EventThread thread;
    Log log;
    auto last = std::make_shared<std::promise<void>>();
    std::future<void> lastRan = last->get_future();
    thread.postDelayed(150, [&] { log.add("long delay"); });
    thread.postDelayed(150, [&log, last] {
        log.add("long delay, posted later");
        last->set_value();
    });
    thread.postDelayed(0, [&] { log.add("no delay, posted later"); });
    thread.postDelayed(-5, [&] { log.add("negative delay"); });
    ASSERT_EQ(lastRan.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"no delay, posted later", "negative delay", "long delay",
                                                        "long delay, posted later"}));
}

TEST(EventThread, EqualDueTimesKeepPostingOrderInOneBatch)
{
    EventThread thread;
    Log log;
    Gate gate(thread);
    for (int i = 0; i < 5; ++i)
        thread.post([&log, i] { log.add(std::to_string(i)); });
    gate.open();
    thread.run([] {});
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(EventThread, EmptyJobsAreIgnored)
{
    EventThread thread;
    thread.post({});
    thread.postDelayed(10, {});
    thread.run({});
    bool ran = false;
    thread.run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(EventThread, ThrowingJobReachesTheErrorHandlerAndTheBatchGoesOn)
{
    EventThread thread;
    Log log;
    thread.setErrorHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            log.add(std::string("error: ") + e.what());
        }
    });
    Gate gate(thread);
    thread.post([] { throw std::runtime_error("first"); });
    thread.post([&] { log.add("after first"); });
    thread.post([] { throw 42; }); // not an std::exception: still reported
    thread.post([&] { log.add("after second"); });
    gate.open();
    thread.run([] {});
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"error: first", "after first", "after second"}));
}

TEST(EventThread, ErrorHandlerFailuresAndMissingHandlerAreHarmless)
{
    EventThread thread;
    thread.post([] { throw std::runtime_error("nobody listens"); });
    thread.setErrorHandler([](std::exception_ptr) { throw std::logic_error("handler broke"); });
    thread.post([] { throw std::runtime_error("handler throws"); });
    bool alive = false;
    thread.run([&] { alive = true; });
    EXPECT_TRUE(alive);
}

TEST(EventThread, RunOnTheWorkerIsInlineAndPassesExceptionsBack)
{
    EventThread thread;
    EXPECT_FALSE(thread.isCurrentThread());
    Log log;
    thread.run([&] {
        EXPECT_TRUE(thread.isCurrentThread());
        thread.run([&] { log.add("inner"); });
        log.add("after inner");
        try {
            thread.run([] { throw std::runtime_error("inner failure"); });
        } catch (const std::runtime_error &e) {
            log.add(e.what());
        }
    });
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"inner", "after inner", "inner failure"}));
}

TEST(EventThread, RunFromAnotherThreadReturnsWhenTheJobThrows)
{
    EventThread thread;
    Log log;
    thread.setErrorHandler([&](std::exception_ptr) { log.add("reported"); });
    thread.run([] { throw std::runtime_error("job failed"); });
    // The exception went to the handler, not to us, and the batch is over.
    EXPECT_EQ(log.entries(), std::vector<std::string>{"reported"});
}

TEST(EventThread, DestructionDiscardsQueuedJobsUnrun)
{
    auto sentinel = std::make_shared<int>(0);
    bool ran = false;
    {
        EventThread thread;
        thread.postDelayed(3'600'000, [&ran, sentinel] { ran = true; });
        thread.postDelayed(std::numeric_limits<std::int64_t>::max(), [&ran, sentinel] { ran = true; });
        EXPECT_EQ(sentinel.use_count(), 3);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(sentinel.use_count(), 1) << "discarded jobs were not destroyed";
}

TEST(EventThread, ManyPostersAllRun)
{
    EventThread thread;
    std::atomic<int> count{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                thread.post([&] { ++count; });
        });
    }
    for (std::thread &poster : posters)
        poster.join();
    thread.run([] {});
    EXPECT_EQ(count.load(), 1000);
}

} // namespace
