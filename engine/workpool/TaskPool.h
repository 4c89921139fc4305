#pragma once

#include "engine/workpool/WorkerThread.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace workpool {

// At most a fixed number of threads that run one-off tasks in the order
// given, started as tasks arrive. Made for opening media files: a task may
// sit in a file call that never returns (a share that went away), so stop()
// waits for running tasks a bounded time and then leaves their threads
// behind. Whatever such a task touches once its call returns must be its
// own (shared ownership), never borrowed from the pool's owner.
//
// run() and stop() belong to one thread, the owner's.
class TaskPool
{
public:
    struct Seams
    {
        // Starts a thread running `body`; may throw like std::thread does.
        std::function<std::thread(std::function<void()> body)> startThread;
        // How long stop() waits for running tasks; zero or less for 2 s.
        std::chrono::milliseconds stuckCallWait{0};
    };

    // `name` names the threads; at least one thread.
    TaskPool(std::int32_t maxThreads, std::string name);
    TaskPool(std::int32_t maxThreads, std::string name, Seams seams);
    ~TaskPool();

    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    // False, with the task dropped, once the pool is stopped or when no
    // thread could be started to run it.
    bool run(std::function<void()> task);
    // Drops the tasks not yet begun and waits for the running ones, all
    // together at most the bound; true when every thread ended in time.
    // Nothing runs afterwards.
    bool stop();

    std::int32_t threadCount() const { return static_cast<std::int32_t>(m_threads.size()); }

private:
    struct State;

    std::shared_ptr<State> m_state;
    std::vector<WorkerThread> m_threads;
    std::int32_t m_maxThreads = 1;
    std::function<std::thread(std::function<void()> body)> m_startThread;
    std::chrono::milliseconds m_stuckCallWait;
    bool m_stopped = false;
};

} // namespace workpool
