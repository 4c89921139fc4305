#include "engine/workpool/WorkerThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace workpool {

namespace {
std::atomic<int> s_leftBehindRunning{0};
} // namespace

// Shared by the owner and the thread, so either may be gone first.
struct WorkerThread::Exit
{
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool leftBehind = false;
};

WorkerThread::WorkerThread(std::function<void()> body, const Starter &starter)
    : m_exit(std::make_shared<Exit>())
{
    std::function<void()> run = [exit = m_exit, body = std::move(body)]() mutable {
        // The body and everything it captured are gone before the end is
        // announced: whoever sees the end may rely on that.
        {
            std::function<void()> own = std::move(body);
            own();
        }
        std::lock_guard lock(exit->mutex);
        exit->ended = true;
        if (exit->leftBehind)
            s_leftBehindRunning.fetch_sub(1, std::memory_order_acq_rel);
        exit->changed.notify_all();
    };
    m_thread = starter ? starter(std::move(run)) : std::thread(std::move(run));
}

WorkerThread::~WorkerThread()
{
    join();
}

WorkerThread &WorkerThread::operator=(WorkerThread &&other) noexcept
{
    if (this != &other) {
        join();
        m_thread = std::move(other.m_thread);
        m_exit = std::move(other.m_exit);
    }
    return *this;
}

bool WorkerThread::joinUntil(std::chrono::steady_clock::time_point deadline)
{
    if (!m_thread.joinable())
        return true;
    {
        std::unique_lock lock(m_exit->mutex);
        if (!m_exit->changed.wait_until(lock, deadline, [this] { return m_exit->ended; }))
            return false;
    }
    m_thread.join();
    return true;
}

void WorkerThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void WorkerThread::leaveBehind()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_exit->mutex);
        if (!m_exit->ended) {
            m_exit->leftBehind = true;
            s_leftBehindRunning.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    m_thread.detach();
}

int WorkerThread::leftBehindRunning()
{
    return s_leftBehindRunning.load(std::memory_order_acquire);
}

} // namespace workpool
