#pragma once

#include "engine/workpool/WorkerThread.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace workpool {

class Pumpable;

// A fixed set of worker threads that repeatedly pump registered decode jobs,
// least recently pumped first and each at most once every 2 ms, and that run
// functions parked on a job between two of its pumps, so a seek or a
// reconfiguration never races the job's own decoding.
//
// A job's call may never return (its file sits on a share that went away):
// stop() and remove() wait for such a call a bounded time only. The workers
// share the pool's bookkeeping, so one left inside a call finds it intact
// whenever the call returns, even once the pool itself is gone.
class DecodePool
{
public:
    // Replaceable pieces of the platform, for tests; an empty function
    // stands for the real one.
    struct Seams
    {
        // Steady clock in nanoseconds.
        std::function<std::int64_t()> nowNs;
        // Starts a thread running `body`; may throw like std::thread does.
        std::function<std::thread(std::function<void()> body)> startThread;
        // How long stop() and remove() wait for a job's call to return;
        // zero or less for 2 s.
        std::chrono::milliseconds stuckCallWait{0};
    };

    // At least one worker; no thread starts before `start`.
    explicit DecodePool(std::int32_t threadCount);
    DecodePool(std::int32_t threadCount, Seams seams);
    ~DecodePool();

    DecodePool(const DecodePool &) = delete;
    DecodePool &operator=(const DecodePool &) = delete;

    // Starts fresh workers; true when they run (already running included).
    // When a worker cannot be created the ones made are stopped and joined
    // again, the pool stays stopped and the answer is false.
    bool start();
    // Joins every worker and forgets failed jobs; jobs stay registered. A
    // worker still inside a job's call 2 s after the stop began is left
    // behind with a warning naming the job: it finishes that call, frees
    // what was handed over with the job and ends, touching nothing else.
    void stop();
    bool running() const;

    // `label` names the job in warnings: the file it reads.
    void add(Pumpable *job, std::string label = {});
    // Unregisters the job and discards its unrun parked functions, waiting
    // up to 2 s for a run of it in progress. True when no worker touches the
    // job any more. False when a worker is still inside its call: the job,
    // and whatever that call may still touch, must then stay alive until
    // the call returns, which handOver() arranges. Must not be called from
    // the job's own pump or parked function.
    bool remove(Pumpable *job);
    // For a job remove() answered false for: `keep` is released by the
    // worker as soon as the job's call returns, or at once if it already has.
    void handOver(Pumpable *job, std::shared_ptr<void> keep);
    // Runs `fn` on a worker between two pumps of `job`; dropped when the job
    // is not registered or is being removed.
    void park(Pumpable *job, std::function<void()> fn);
    void wake();

    std::int32_t size() const;
    std::int32_t threadCount() const { return m_threadCount; }
    std::uint64_t pumpErrors() const;
    // Jobs whose pump failed since the last call, each once.
    std::vector<Pumpable *> takeFailed();

private:
    struct Entry;
    struct GivenUp;
    struct Claim;
    struct State;

    std::shared_ptr<State> m_state;
    std::mutex m_lifecycleMutex;
    std::vector<WorkerThread> m_threads;
    std::int32_t m_threadCount = 1;
    std::function<std::thread(std::function<void()> body)> m_startThread;
    std::chrono::milliseconds m_stuckCallWait;
};

} // namespace workpool
