#include "engine/workpool/DecodePool.h"

#include "engine/logging/Log.h"
#include "engine/rt/SteadyClock.h"
#include "engine/workpool/Pumpable.h"

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace workpool {

namespace {

// A job is pumped at most this often, and an idle worker looks again at
// least this often.
constexpr std::int64_t kPumpIntervalNs = 2'000'000;
// How often an idle pool with no job at all looks again without a wake.
constexpr std::chrono::milliseconds kIdleRecheck{100};

const char *kTag = "workpool";

} // namespace

DecodePool::DecodePool(std::int32_t threadCount)
    : DecodePool(threadCount, Seams{})
{
}

DecodePool::DecodePool(std::int32_t threadCount, Seams seams)
    : m_threadCount(std::max<std::int32_t>(1, threadCount))
    , m_seams(std::move(seams))
{
    if (!m_seams.nowNs)
        m_seams.nowNs = [] { return rt::steadyNowNs(); };
    if (!m_seams.startThread)
        m_seams.startThread = [](std::function<void()> body) {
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
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_running)
            return true;
        m_running = true;
        m_stopping = false;
    }
    try {
        for (std::int32_t i = 0; i < m_threadCount; ++i)
            m_threads.push_back(m_seams.startThread([this] { workerLoop(); }));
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
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_stopping = true;
    }
    m_work.notify_all();
    joinAll(m_threads);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_running = false;
    m_stopping = false;
    return false;
}

void DecodePool::stop()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_running)
            return;
        m_stopping = true;
    }
    m_work.notify_all();
    joinAll(m_threads);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_running = false;
    m_stopping = false;
    m_failed.clear();
}

void DecodePool::joinAll(std::vector<std::thread> &threads)
{
    for (std::thread &thread : threads) {
        if (thread.joinable())
            thread.join();
    }
    threads.clear();
}

bool DecodePool::running() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_running;
}

void DecodePool::add(Pumpable *job)
{
    if (!job)
        return;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (findLocked(job))
            return;
        Entry entry;
        entry.job = job;
        m_entries.push_back(std::move(entry));
        m_workPending = true;
    }
    m_work.notify_one();
}

void DecodePool::remove(Pumpable *job)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    Entry *entry = findLocked(job);
    if (!entry)
        return;
    entry->removing = true;
    // Entries may move while we wait, so look the job up again each time.
    m_idle.wait(lock, [&] {
        const Entry *e = findLocked(job);
        return !e || !e->busy;
    });
    std::erase_if(m_entries, [job](const Entry &e) { return e.job == job; });
    std::erase(m_failed, job);
}

void DecodePool::park(Pumpable *job, std::function<void()> fn)
{
    if (!job || !fn)
        return;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        Entry *entry = findLocked(job);
        if (!entry || entry->removing)
            return;
        entry->parked.push_back(std::move(fn));
        m_workPending = true;
    }
    m_work.notify_all();
}

void DecodePool::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_workPending = true;
    }
    m_work.notify_all();
}

std::int32_t DecodePool::size() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return static_cast<std::int32_t>(m_entries.size());
}

std::uint64_t DecodePool::pumpErrors() const
{
    return m_pumpErrors.load(std::memory_order_relaxed);
}

std::vector<Pumpable *> DecodePool::takeFailed()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return std::exchange(m_failed, {});
}

DecodePool::Entry *DecodePool::findLocked(Pumpable *job)
{
    for (Entry &entry : m_entries) {
        if (entry.job == job)
            return &entry;
    }
    return nullptr;
}

// Parked work goes first so a seek is not held up behind pumps; otherwise
// the least recently pumped due job, which keeps many jobs fair on few
// workers.
DecodePool::Claim DecodePool::claimLocked(std::int64_t nowNs)
{
    Entry *chosen = nullptr;
    for (Entry &entry : m_entries) {
        if (entry.busy || entry.removing)
            continue;
        if (!entry.parked.empty()) {
            entry.busy = true;
            entry.worker = std::this_thread::get_id();
            Claim claim{entry.job, std::move(entry.parked.front()), true};
            entry.parked.pop_front();
            return claim;
        }
        if (entry.dueNs <= nowNs && (!chosen || entry.lastClaim < chosen->lastClaim))
            chosen = &entry;
    }
    if (!chosen)
        return {};
    chosen->busy = true;
    chosen->lastClaim = ++m_claimCount;
    chosen->worker = std::this_thread::get_id();
    return {chosen->job, {}, false};
}

void DecodePool::waitForWorkLocked(std::unique_lock<std::mutex> &lock)
{
    const std::int64_t intervalEnd = nowNs() + kPumpIntervalNs;
    for (;;) {
        if (m_stopping)
            return;
        if (m_workPending) {
            m_workPending = false;
            return;
        }
        std::int64_t deadline = intervalEnd;
        bool anyWaitingJob = false;
        for (const Entry &entry : m_entries) {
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
            m_work.wait_for(lock, kIdleRecheck);
            continue;
        }
        const std::int64_t remaining = deadline - nowNs();
        if (remaining <= 0)
            return;
        // Never longer than one interval at a time, so the deadline is looked
        // at again even if the clock moved without a wake.
        m_work.wait_for(lock, std::chrono::nanoseconds(std::min(remaining, kPumpIntervalNs)));
    }
}

void DecodePool::workerLoop()
{
    for (;;) {
        Claim claim;
        {
            std::unique_lock<std::mutex> lock(m_stateMutex);
            if (m_stopping)
                return;
            claim = claimLocked(nowNs());
            if (!claim.job) {
                waitForWorkLocked(lock);
                continue;
            }
        }
        if (claim.isParked)
            runParked(claim);
        else
            runPump(claim.job);
    }
}

// A job's failure must cost that job, not the worker and with it the
// process, so whatever a parked function or a pump throws stops here.
void DecodePool::runParked(Claim &claim)
{
    try {
        claim.parked();
    } catch (const std::exception &e) {
        logging::logf(logging::Level::Error, kTag, "parked decode work failed: %s", e.what());
    } catch (...) {
        logging::logf(logging::Level::Error, kTag, "parked decode work failed");
    }
    claim.parked = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (Entry *entry = findLocked(claim.job))
            entry->busy = false;
    }
    m_idle.notify_all();
    m_work.notify_one();
}

void DecodePool::runPump(Pumpable *job)
{
    bool ok = false;
    try {
        ok = job->pump();
    } catch (const std::exception &e) {
        logging::logf(logging::Level::Error, kTag, "decode job failed: %s", e.what());
    } catch (...) {
        logging::logf(logging::Level::Error, kTag, "decode job failed");
    }
    if (!ok)
        m_pumpErrors.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!ok && std::find(m_failed.begin(), m_failed.end(), job) == m_failed.end())
            m_failed.push_back(job);
        if (Entry *entry = findLocked(job)) {
            entry->busy = false;
            entry->dueNs = nowNs() + kPumpIntervalNs;
        }
    }
    m_idle.notify_all();
}

std::int64_t DecodePool::nowNs() const
{
    return m_seams.nowNs();
}

} // namespace workpool
