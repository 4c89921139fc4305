#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace audioengine {

// The feeders of one load, opening on decode workers while the control
// thread goes on with its work. Shared by the caller that waits for the
// load, the workers that open the files and the control thread that
// finishes or abandons the load; whoever ends last cleans up, so a caller
// that gave up never leaves a half-open source behind.
class SourceLoadTicket
{
public:
    explicit SourceLoadTicket(bool reload) : m_reload(reload) {}

    bool isReload() const { return m_reload; }

    // Control thread, before any job is handed out.
    void expectJobs(int count);

    // Worker: false when the load was abandoned before this job began; the
    // job then leaves its feeder alone.
    bool beginJob();
    // Worker: records the job's outcome. When the caller has already given
    // up and no other job runs, the one ending must see the load cleaned up:
    // it calls `cleanUp`, unless the engine has let go of the load.
    void endJob(bool ok, const std::string &error, const std::function<void()> &cleanUp);

    // Caller: waits until every job ended, the deadline passed or `quit`
    // holds; true when every job ended.
    bool waitAll(std::chrono::steady_clock::time_point deadline, const std::atomic<bool> &quit);
    // Caller: gives the load up.
    void abandon();

    // Control thread, cleaning up: true when no job runs; jobs not begun
    // yet will never begin.
    bool cancelIfIdle();
    // The engine has released the load's slot (an unload or the engine's
    // stop): a job that ends later, on a worker a stop left behind, must not
    // call back into an engine that may be gone. Once this returns no
    // clean-up runs.
    void detach();
    bool failed() const;
    std::string error() const;

private:
    const bool m_reload;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_expected = 0;
    int m_running = 0;
    int m_ended = 0;
    bool m_failed = false;
    bool m_abandoned = false;
    bool m_cancelled = false;
    bool m_detached = false;
    std::string m_error;
};

} // namespace audioengine
