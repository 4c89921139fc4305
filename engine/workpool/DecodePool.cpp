#include "engine/workpool/DecodePool.h"

#include "engine/logging/Log.h"
#include "engine/rt/SteadyClock.h"
#include "engine/workpool/Pumpable.h"

#include <pthread.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <optional>
#include <utility>

namespace workpool {

namespace {

// A job is pumped at most this often, and an idle worker looks again at
// least this often.
constexpr std::int64_t kPumpIntervalNs = 2'000'000;
// How often an idle pool with no job at all looks again without a wake.
constexpr std::chrono::milliseconds kIdleRecheck{100};
// How long stop() and remove() wait for a job's call to return.
constexpr std::chrono::milliseconds kStuckCallWait{2000};

const char *kTag = "workpool";

const char *nameOf(const std::string &label)
{
    return label.empty() ? "an unnamed decode job" : label.c_str();
}

} // namespace

struct DecodePool::Entry
{
    Pumpable *job = nullptr;
    bool busy = false;
    std::uint64_t lastClaim = 0;
    std::int64_t dueNs = 0;
    std::thread::id worker;
    std::deque<std::function<void()>> parked;
    bool removing = false;
    std::string label;
    // The run in progress while `busy`.
    std::uint64_t run = 0;
    // The worker inside that run was left behind by a stop.
    bool stranded = false;
};

// A job removed while a worker was still inside its call: what its owner
// handed over is released once that call returns.
struct DecodePool::GivenUp
{
    Pumpable *job = nullptr;
    std::uint64_t run = 0;
    std::thread::id worker;
    std::string label;
    std::shared_ptr<void> keep;
};

struct DecodePool::Claim
{
    Pumpable *job = nullptr;
    std::uint64_t run = 0;
    std::function<void()> parked;
    bool isParked = false;
};

// Everything a worker touches. Each worker holds it, so the pool may be
// stopped, started again or destroyed while one is still inside a call.
struct DecodePool::State
{
    explicit State(std::function<std::int64_t()> clock) : nowNs(std::move(clock)) {}

    void workerLoop(std::uint64_t generation);
    Claim claimLocked(std::int64_t now);
    Entry *findLocked(Pumpable *job);
    bool givenUpLocked(Pumpable *job) const;
    void waitForWorkLocked(std::unique_lock<std::mutex> &lock, std::uint64_t myGeneration);
    void runParked(Claim &claim);
    void runPump(const Claim &claim);
    void finishRun(const Claim &claim, std::optional<bool> pumped);
    // Marks the runs `worker` is inside as left behind; false when it is
    // inside none. `label` names the last of them.
    bool strandLocked(std::thread::id worker, std::string &label);

    const std::function<std::int64_t()> nowNs;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::vector<Entry> entries;
    std::vector<Pumpable *> failed;
    std::vector<GivenUp> givenUp;
    std::uint64_t claimCount = 0;
    std::uint64_t runCount = 0;
    // Every stop starts a new generation: workers of an older one, left
    // behind inside a call, never claim work again.
    std::uint64_t generation = 0;
    bool running = false;
    bool stopping = false;
    bool workPending = false;
    std::atomic<std::uint64_t> pumpErrors{0};
};

DecodePool::DecodePool(std::int32_t threadCount)
    : DecodePool(threadCount, Seams{})
{
}

DecodePool::DecodePool(std::int32_t threadCount, Seams seams)
    : m_state(std::make_shared<State>(seams.nowNs ? std::move(seams.nowNs)
                                                  : std::function<std::int64_t()>([] { return rt::steadyNowNs(); })))
    , m_threadCount(std::max<std::int32_t>(1, threadCount))
    , m_startThread(std::move(seams.startThread))
    , m_stuckCallWait(seams.stuckCallWait.count() > 0 ? seams.stuckCallWait : kStuckCallWait)
{
    if (!m_startThread)
        m_startThread = [](std::function<void()> body) {
            // Named, or the workers would carry the name of whichever
            // thread started the pool.
            return std::thread([body = std::move(body)] {
                pthread_setname_np(pthread_self(), "hvx-decode");
                body();
            });
        };
}

DecodePool::~DecodePool()
{
    stop();
}

bool DecodePool::start()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    State &s = *m_state;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.running)
            return true;
        s.running = true;
        s.stopping = false;
        generation = s.generation;
    }
    try {
        for (std::int32_t i = 0; i < m_threadCount; ++i) {
            m_threads.emplace_back([state = m_state, generation] { state->workerLoop(generation); },
                                   m_startThread);
        }
        return true;
    } catch (const std::exception &e) {
        logging::logf(logging::Level::Error, kTag, "could not start decode worker %d of %d: %s",
                      static_cast<int>(m_threads.size()) + 1, static_cast<int>(m_threadCount), e.what());
    } catch (...) {
        logging::logf(logging::Level::Error, kTag, "could not start decode worker %d of %d",
                      static_cast<int>(m_threads.size()) + 1, static_cast<int>(m_threadCount));
    }
    // A partly started pool would look running while short of workers; take
    // back the ones made so the owner sees one clean failure.
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.work.notify_all();
    for (WorkerThread &thread : m_threads)
        thread.join();
    m_threads.clear();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = false;
    s.stopping = false;
    ++s.generation;
    return false;
}

void DecodePool::stop()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    State &s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running)
            return;
        s.stopping = true;
    }
    s.work.notify_all();
    // One deadline for all: the workers come out side by side, so a stuck
    // one costs the stop its bound once, however many there are.
    const auto deadline = std::chrono::steady_clock::now() + m_stuckCallWait;
    for (WorkerThread &thread : m_threads) {
        if (thread.joinUntil(deadline))
            continue;
        std::string label;
        bool inside = false;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            inside = s.strandLocked(thread.id(), label);
        }
        if (inside)
            logging::logf(logging::Level::Warning, kTag, "decode worker left behind: still waiting for %s",
                          nameOf(label));
        else
            logging::logf(logging::Level::Warning, kTag,
                          "decode worker left behind: it did not end within the stop's wait");
        thread.leaveBehind();
    }
    m_threads.clear();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = false;
    s.stopping = false;
    ++s.generation;
    s.failed.clear();
}

bool DecodePool::running() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->running;
}

void DecodePool::add(Pumpable *job, std::string label)
{
    if (!job)
        return;
    State &s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.findLocked(job))
            return;
        Entry entry;
        entry.job = job;
        entry.label = std::move(label);
        s.entries.push_back(std::move(entry));
        s.workPending = true;
    }
    s.work.notify_one();
}

bool DecodePool::remove(Pumpable *job)
{
    State &s = *m_state;
    std::string givenUpLabel;
    bool free = true;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        Entry *entry = s.findLocked(job);
        if (!entry)
            return !s.givenUpLocked(job);
        entry->removing = true;
        // Entries may move while we wait, so look the job up again each
        // time. A run whose worker a stop already left behind is not waited
        // for again.
        s.idle.wait_until(lock, std::chrono::steady_clock::now() + m_stuckCallWait, [&] {
            const Entry *e = s.findLocked(job);
            return !e || !e->busy || e->stranded;
        });
        entry = s.findLocked(job);
        if (entry && entry->busy) {
            free = false;
            if (!entry->stranded)
                givenUpLabel = entry->label;
            s.givenUp.push_back({job, entry->run, entry->worker, entry->label, {}});
        } else if (!entry) {
            free = !s.givenUpLocked(job);
        }
        std::erase_if(s.entries, [job](const Entry &e) { return e.job == job; });
        std::erase(s.failed, job);
    }
    if (!free && !givenUpLabel.empty())
        logging::logf(logging::Level::Warning, kTag, "decode job left to its worker: still waiting for %s",
                      givenUpLabel.c_str());
    return free;
}

void DecodePool::handOver(Pumpable *job, std::shared_ptr<void> keep)
{
    State &s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (GivenUp &given : s.givenUp) {
            if (given.job == job && !given.keep) {
                given.keep = std::move(keep);
                return;
            }
        }
    }
    // The call has returned already: nothing needs it any more.
    keep.reset();
}

void DecodePool::park(Pumpable *job, std::function<void()> fn)
{
    if (!job || !fn)
        return;
    State &s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Entry *entry = s.findLocked(job);
        if (!entry || entry->removing)
            return;
        entry->parked.push_back(std::move(fn));
        s.workPending = true;
    }
    s.work.notify_all();
}

void DecodePool::wake()
{
    State &s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.workPending = true;
    }
    s.work.notify_all();
}

std::int32_t DecodePool::size() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<std::int32_t>(m_state->entries.size());
}

std::uint64_t DecodePool::pumpErrors() const
{
    return m_state->pumpErrors.load(std::memory_order_relaxed);
}

std::vector<Pumpable *> DecodePool::takeFailed()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::exchange(m_state->failed, {});
}

// --- workers ---------------------------------------------------------------

DecodePool::Entry *DecodePool::State::findLocked(Pumpable *job)
{
    for (Entry &entry : entries) {
        if (entry.job == job)
            return &entry;
    }
    return nullptr;
}

bool DecodePool::State::givenUpLocked(Pumpable *job) const
{
    return std::any_of(givenUp.begin(), givenUp.end(), [job](const GivenUp &given) { return given.job == job; });
}

bool DecodePool::State::strandLocked(std::thread::id worker, std::string &label)
{
    bool inside = false;
    for (Entry &entry : entries) {
        if (entry.busy && entry.worker == worker) {
            entry.stranded = true;
            label = entry.label;
            inside = true;
        }
    }
    for (const GivenUp &given : givenUp) {
        if (given.worker == worker) {
            label = given.label;
            inside = true;
        }
    }
    return inside;
}

// Parked work goes first so a seek is not held up behind pumps; otherwise
// the least recently pumped due job, which keeps many jobs fair on few
// workers.
DecodePool::Claim DecodePool::State::claimLocked(std::int64_t now)
{
    Entry *chosen = nullptr;
    for (Entry &entry : entries) {
        if (entry.busy || entry.removing)
            continue;
        if (!entry.parked.empty()) {
            entry.busy = true;
            entry.run = ++runCount;
            entry.worker = std::this_thread::get_id();
            Claim claim{entry.job, entry.run, std::move(entry.parked.front()), true};
            entry.parked.pop_front();
            return claim;
        }
        if (entry.dueNs <= now && (!chosen || entry.lastClaim < chosen->lastClaim))
            chosen = &entry;
    }
    if (!chosen)
        return {};
    chosen->busy = true;
    chosen->lastClaim = ++claimCount;
    chosen->run = ++runCount;
    chosen->worker = std::this_thread::get_id();
    return {chosen->job, chosen->run, {}, false};
}

void DecodePool::State::waitForWorkLocked(std::unique_lock<std::mutex> &lock, std::uint64_t myGeneration)
{
    const std::int64_t intervalEnd = nowNs() + kPumpIntervalNs;
    for (;;) {
        if (stopping || generation != myGeneration)
            return;
        if (workPending) {
            workPending = false;
            return;
        }
        std::int64_t deadline = intervalEnd;
        bool anyWaitingJob = false;
        for (const Entry &entry : entries) {
            if (!entry.busy && !entry.removing) {
                deadline = std::min(deadline, entry.dueNs);
                anyWaitingJob = true;
            }
        }
        // With nothing to pump an idle pool sleeps until work arrives (add,
        // park, wake and stop all notify), looking again now and then: a
        // headless engine with no sources would otherwise wake every worker
        // every interval for nothing. A job being pumped now is rescheduled
        // by the worker that runs it.
        if (!anyWaitingJob) {
            work.wait_for(lock, kIdleRecheck);
            continue;
        }
        const std::int64_t remaining = deadline - nowNs();
        if (remaining <= 0)
            return;
        // Never longer than one interval at a time, so the deadline is looked
        // at again even if the clock moved without a wake.
        work.wait_for(lock, std::chrono::nanoseconds(std::min(remaining, kPumpIntervalNs)));
    }
}

void DecodePool::State::workerLoop(std::uint64_t myGeneration)
{
    for (;;) {
        Claim claim;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stopping || generation != myGeneration)
                return;
            claim = claimLocked(nowNs());
            if (!claim.job) {
                waitForWorkLocked(lock, myGeneration);
                continue;
            }
        }
        if (claim.isParked)
            runParked(claim);
        else
            runPump(claim);
    }
}

// A job's failure must cost that job, not the worker and with it the
// process, so whatever a parked function or a pump throws stops here.
void DecodePool::State::runParked(Claim &claim)
{
    try {
        claim.parked();
    } catch (const std::exception &e) {
        logging::logf(logging::Level::Error, kTag, "parked decode work failed: %s", e.what());
    } catch (...) {
        logging::logf(logging::Level::Error, kTag, "parked decode work failed");
    }
    claim.parked = nullptr;
    finishRun(claim, std::nullopt);
    idle.notify_all();
    work.notify_one();
}

void DecodePool::State::runPump(const Claim &claim)
{
    bool ok = false;
    try {
        ok = claim.job->pump();
    } catch (const std::exception &e) {
        logging::logf(logging::Level::Error, kTag, "decode job failed: %s", e.what());
    } catch (...) {
        logging::logf(logging::Level::Error, kTag, "decode job failed");
    }
    finishRun(claim, ok);
    idle.notify_all();
}

// After a call returned: the job is free for the next claim. A job its owner
// gave up meanwhile is only released; a run that outlived its stop records
// no failure, which would name the job to an owner that no longer runs.
void DecodePool::State::finishRun(const Claim &claim, std::optional<bool> pumped)
{
    std::shared_ptr<void> released;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Entry *entry = findLocked(claim.job);
        if (entry && entry->busy && entry->run == claim.run) {
            const bool stranded = entry->stranded;
            entry->busy = false;
            entry->stranded = false;
            if (pumped) {
                entry->dueNs = nowNs() + kPumpIntervalNs;
                if (!*pumped && !stranded) {
                    pumpErrors.fetch_add(1, std::memory_order_relaxed);
                    if (std::find(failed.begin(), failed.end(), claim.job) == failed.end())
                        failed.push_back(claim.job);
                }
            }
        } else {
            const auto given = std::find_if(givenUp.begin(), givenUp.end(),
                                            [&](const GivenUp &g) { return g.run == claim.run; });
            if (given != givenUp.end()) {
                released = std::move(given->keep);
                givenUp.erase(given);
            }
        }
    }
    // Released outside the lock: it may close files.
    released.reset();
}

} // namespace workpool
