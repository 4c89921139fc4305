#include "engine/devices/ChangeCoalescer.h"
#include "engine/devices/EventThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

namespace {

using devices::ChangeCoalescer;
using devices::EventThread;

constexpr std::int64_t kDelayMs = 100;

// Waits until every job due up to one coalescer delay from now has run: a
// job posted with the same delay after the coalescer's comes after it.
void settle(EventThread &thread)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> settled = done->get_future();
    thread.postDelayed(kDelayMs, [done] { done->set_value(); });
    settled.wait();
}

// Holds the worker until released, so a burst noted meanwhile cannot be
// split by a slow machine: the coalescer's job cannot run before release.
std::promise<void> holdWorker(EventThread &thread)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto holding = std::make_shared<std::promise<void>>();
    std::future<void> held = holding->get_future();
    thread.post([released, holding] {
        holding->set_value();
        released.wait();
    });
    held.wait();
    return release;
}

TEST(ChangeCoalescer, BurstGivesOneCall)
{
    EventThread thread;
    ChangeCoalescer coalescer(thread, kDelayMs);
    std::atomic<int> calls{0};
    std::atomic<bool> onThread{false};
    coalescer.setHandler([&] {
        ++calls;
        onThread = thread.isCurrentThread();
    });
    std::promise<void> release = holdWorker(thread);
    for (int i = 0; i < 10; ++i)
        coalescer.noteChange();
    release.set_value();
    settle(thread);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(onThread.load());

    // Idle again: the next change is a new burst.
    coalescer.noteChange();
    settle(thread);
    EXPECT_EQ(calls.load(), 2);
}

TEST(ChangeCoalescer, ChangeDuringTheHandlerGivesOneMoreCall)
{
    EventThread thread;
    ChangeCoalescer coalescer(thread, kDelayMs);
    std::atomic<int> calls{0};
    auto second = std::make_shared<std::promise<void>>();
    std::future<void> secondCall = second->get_future();
    coalescer.setHandler([&calls, &coalescer, second] {
        if (++calls == 1) {
            coalescer.noteChange();
            coalescer.noteChange();
        } else {
            second->set_value();
        }
    });
    coalescer.noteChange();
    secondCall.wait();
    settle(thread);
    EXPECT_EQ(calls.load(), 2);
}

TEST(ChangeCoalescer, ThrowingHandlerLeavesItIdle)
{
    EventThread thread;
    std::atomic<int> errors{0};
    thread.setErrorHandler([&](std::exception_ptr) { ++errors; });
    ChangeCoalescer coalescer(thread, kDelayMs);
    std::atomic<int> calls{0};
    coalescer.setHandler([&] {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    coalescer.noteChange();
    settle(thread);
    coalescer.noteChange();
    settle(thread);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(errors.load(), 2);
}

TEST(ChangeCoalescer, QueuedJobOfADestroyedCoalescerDoesNothing)
{
    EventThread thread;
    std::atomic<int> calls{0};
    auto coalescer = std::make_unique<ChangeCoalescer>(thread, kDelayMs);
    coalescer->setHandler([&] { ++calls; });
    coalescer->noteChange();
    coalescer.reset();
    settle(thread);
    EXPECT_EQ(calls.load(), 0);
}

} // namespace
