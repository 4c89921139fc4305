#include "engine/workpool/TaskPool.h"

#include "engine/logging/Log.h"

#include <pthread.h>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace workpool {

namespace {

constexpr std::chrono::milliseconds kStuckCallWait{2000};
const char *kTag = "workpool";

} // namespace

// Shared with every thread, so one left behind finds it intact however long
// its call takes.
struct TaskPool::State
{
    void workerLoop();

    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::function<void()>> queue;
    std::int32_t idle = 0;
    bool stopping = false;
    std::string name;
};

void TaskPool::State::workerLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        ++idle;
        work.wait(lock, [this] { return stopping || !queue.empty(); });
        --idle;
        if (stopping)
            return;
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        // A bad input may throw from deep inside a library: it loses its
        // own task, never the thread.
        try {
            task();
        } catch (const std::exception &e) {
            logging::logf(logging::Level::Error, kTag, "%s task failed: %s", name.c_str(), e.what());
        } catch (...) {
            logging::logf(logging::Level::Error, kTag, "%s task failed", name.c_str());
        }
        // What the task owned goes before the lock is taken again.
        task = nullptr;
        lock.lock();
    }
}

TaskPool::TaskPool(std::int32_t maxThreads, std::string name)
    : TaskPool(maxThreads, std::move(name), Seams{})
{
}

TaskPool::TaskPool(std::int32_t maxThreads, std::string name, Seams seams)
    : m_state(std::make_shared<State>())
    , m_maxThreads(std::max<std::int32_t>(1, maxThreads))
    , m_startThread(std::move(seams.startThread))
    , m_stuckCallWait(seams.stuckCallWait.count() > 0 ? seams.stuckCallWait : kStuckCallWait)
{
    m_state->name = std::move(name);
    if (!m_startThread)
        m_startThread = [threadName = m_state->name.substr(0, 15)](std::function<void()> body) {
            return std::thread([threadName, body = std::move(body)] {
                pthread_setname_np(pthread_self(), threadName.c_str());
                body();
            });
        };
}

TaskPool::~TaskPool()
{
    stop();
}

bool TaskPool::run(std::function<void()> task)
{
    if (m_stopped || !task)
        return false;
    State &s = *m_state;
    bool needThread = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.queue.push_back(std::move(task));
        needThread = s.idle < static_cast<std::int32_t>(s.queue.size()) &&
                     static_cast<std::int32_t>(m_threads.size()) < m_maxThreads;
    }
    if (needThread) {
        try {
            m_threads.emplace_back([state = m_state] { state->workerLoop(); }, m_startThread);
        } catch (const std::exception &e) {
            logging::logf(logging::Level::Error, kTag, "could not start a %s thread: %s", s.name.c_str(), e.what());
        } catch (...) {
            logging::logf(logging::Level::Error, kTag, "could not start a %s thread", s.name.c_str());
        }
    }
    s.work.notify_one();
    if (!m_threads.empty())
        return true;
    // Nothing will ever run it.
    std::function<void()> dropped;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        dropped = std::move(s.queue.back());
        s.queue.pop_back();
    }
    return false;
}

bool TaskPool::stop()
{
    if (m_stopped)
        return true;
    m_stopped = true;
    State &s = *m_state;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        dropped.swap(s.queue);
    }
    s.work.notify_all();
    dropped.clear();
    // One deadline for all: the threads come out side by side.
    const auto deadline = std::chrono::steady_clock::now() + m_stuckCallWait;
    bool allEnded = true;
    for (WorkerThread &thread : m_threads) {
        if (thread.joinUntil(deadline))
            continue;
        logging::logf(logging::Level::Warning, kTag, "%s thread left behind: its task did not return in time",
                      s.name.c_str());
        thread.leaveBehind();
        allEnded = false;
    }
    m_threads.clear();
    return allEnded;
}

} // namespace workpool
