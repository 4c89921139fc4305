#include "engine/devices/EventThread.h"

#include "engine/devices/JobQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <semaphore>
#include <thread>
#include <vector>

namespace devices {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the worker sleeps without a wake-up; any post cuts it short.
constexpr std::chrono::hours kIdleWait{1};

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

struct EventThread::Impl {
    JobQueue queue;
    std::atomic<bool> stopping{false};
    std::thread worker;
    std::atomic<std::thread::id> workerId{};
    std::binary_semaphore started{0};
    std::mutex errorMutex;
    ErrorHandler errorHandler;
    // The worker's wakeable timed wait. `wakePending` keeps a wake-up that
    // arrives while the worker is busy, so it never sleeps past a new job.
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wakePending = false;

    void start()
    {
        worker = std::thread([this] { loop(); });
        started.acquire();
    }

    void stop()
    {
        stopping.store(true, std::memory_order_release);
        wake();
        if (worker.joinable())
            worker.join();
    }

    void wake()
    {
        {
            std::lock_guard lock(wakeMutex);
            wakePending = true;
        }
        wakeCondition.notify_one();
    }

    void loop()
    {
        pthread_setname_np(pthread_self(), "hvx-devices");
        workerId.store(std::this_thread::get_id(), std::memory_order_release);
        started.release();
        while (!stopping.load(std::memory_order_acquire)) {
            drainDue();
            std::unique_lock lock(wakeMutex);
            if (!wakePending && !stopping.load(std::memory_order_acquire)) {
                const Clock::time_point latest = Clock::now() + kIdleWait;
                Clock::time_point until = latest;
                if (const auto due = queue.earliestDueNs()) {
                    const Clock::time_point dueAt{std::chrono::nanoseconds(*due)};
                    if (dueAt < latest)
                        until = dueAt;
                }
                wakeCondition.wait_until(lock, until, [this] { return wakePending; });
            }
            wakePending = false;
        }
    }

    void drainDue()
    {
        std::vector<Job> batch = queue.takeDue(nowNs());
        for (Job &job : batch) {
            try {
                job();
            } catch (...) {
                reportError(std::current_exception());
            }
        }
        // The batch's jobs are destroyed only here, after all of them ran.
    }

    void reportError(std::exception_ptr error)
    {
        std::lock_guard lock(errorMutex);
        if (!errorHandler)
            return;
        try {
            errorHandler(error);
        } catch (...) {
        }
    }
};

EventThread::EventThread()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->start();
}

EventThread::~EventThread()
{
    m_impl->stop();
    m_impl->queue.discardAll();
}

void EventThread::post(Job job)
{
    postDelayed(0, std::move(job));
}

void EventThread::postDelayed(std::int64_t delayMs, Job job)
{
    if (!job)
        return;
    const std::int64_t now = nowNs();
    constexpr std::int64_t kNsPerMs = 1'000'000;
    const std::int64_t delay = delayMs < 0 ? 0 : delayMs;
    // Saturate instead of overflowing: a huge delay means "never, in practice".
    const std::int64_t due = delay > (std::numeric_limits<std::int64_t>::max() - now) / kNsPerMs
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : now + delay * kNsPerMs;
    m_impl->queue.push(due, std::move(job));
    m_impl->wake();
}

void EventThread::run(Job job)
{
    if (!job)
        return;
    if (isCurrentThread()) {
        job();
        return;
    }
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> done = promise->get_future();
    post([promise, job = std::move(job)] {
        job();
        promise->set_value();
    });
    promise.reset();
    try {
        done.get();
    } catch (const std::future_error &) {
        // The job threw (its exception went to the error handler) or was
        // discarded unrun: either way there is nothing left to wait for.
    }
}

bool EventThread::isCurrentThread() const
{
    return m_impl->workerId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void EventThread::setErrorHandler(ErrorHandler handler)
{
    std::lock_guard lock(m_impl->errorMutex);
    m_impl->errorHandler = std::move(handler);
}

} // namespace devices
