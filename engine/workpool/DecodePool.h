#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace workpool {

class Pumpable;

// A fixed set of worker threads that repeatedly pump registered decode jobs,
// least recently pumped first and each at most once every 2 ms, and that run
// functions parked on a job between two of its pumps, so a seek or a
// reconfiguration never races the job's own decoding.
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
    };

    // At least one worker; no thread starts before `start`.
    explicit DecodePool(std::int32_t threadCount);
    DecodePool(std::int32_t threadCount, Seams seams);
    ~DecodePool();

    DecodePool(const DecodePool &) = delete;
    DecodePool &operator=(const DecodePool &) = delete;

    // Starts the workers; true when they run (already running included).
    // When a worker cannot be created the ones made are stopped and joined
    // again, the pool stays stopped and the answer is false.
    bool start();
    // Joins every worker and forgets failed jobs; jobs stay registered.
    void stop();
    bool running() const;

    void add(Pumpable *job);
    // On return no worker touches the job any more; its unrun parked
    // functions are discarded. Must not be called from the job's own pump
    // or parked function, which it would wait for.
    void remove(Pumpable *job);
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
    struct Entry
    {
        Pumpable *job = nullptr;
        bool busy = false;
        std::uint64_t lastClaim = 0;
        std::int64_t dueNs = 0;
        std::thread::id worker;
        std::deque<std::function<void()>> parked;
        bool removing = false;
    };

    struct Claim
    {
        Pumpable *job = nullptr;
        std::function<void()> parked;
        bool isParked = false;
    };

    Claim claimLocked(std::int64_t nowNs);
    Entry *findLocked(Pumpable *job);
    void waitForWorkLocked(std::unique_lock<std::mutex> &lock);
    void workerLoop();
    void runParked(Claim &claim);
    void runPump(Pumpable *job);
    std::int64_t nowNs() const;
    void joinAll(std::vector<std::thread> &threads);

    mutable std::mutex m_stateMutex;
    std::mutex m_lifecycleMutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::vector<Entry> m_entries;
    std::vector<Pumpable *> m_failed;
    std::vector<std::thread> m_threads;
    std::uint64_t m_claimCount = 0;
    std::int32_t m_threadCount = 1;
    bool m_running = false;
    bool m_stopping = false;
    bool m_workPending = false;
    std::atomic<std::uint64_t> m_pumpErrors{0};
    Seams m_seams;
};

} // namespace workpool
