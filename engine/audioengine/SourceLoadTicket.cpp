#include "engine/audioengine/SourceLoadTicket.h"

namespace audioengine {

namespace {
// A stopping engine never finishes the jobs; the caller looks at `quit` this
// often.
constexpr auto kQuitCheck = std::chrono::milliseconds(10);
} // namespace

void SourceLoadTicket::expectJobs(int count)
{
    std::lock_guard lock(m_mutex);
    m_expected = count;
}

bool SourceLoadTicket::beginJob()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return false;
    ++m_running;
    return true;
}

void SourceLoadTicket::endJob(bool ok, const std::string &error, const std::function<void()> &cleanUp)
{
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        ++m_ended;
        if (!ok && !m_failed) {
            m_failed = true;
            m_error = error;
        }
        // Under the lock, so that detach() never returns while a clean-up
        // is on its way into the engine.
        if (m_abandoned && m_running == 0 && !m_detached && cleanUp)
            cleanUp();
    }
    m_changed.notify_all();
}

bool SourceLoadTicket::waitAll(std::chrono::steady_clock::time_point deadline, const std::atomic<bool> &quit)
{
    std::unique_lock lock(m_mutex);
    while (m_ended < m_expected) {
        if (quit.load(std::memory_order_acquire))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        m_changed.wait_until(lock, std::min(deadline, now + kQuitCheck));
    }
    return true;
}

void SourceLoadTicket::abandon()
{
    std::lock_guard lock(m_mutex);
    m_abandoned = true;
}

bool SourceLoadTicket::cancelIfIdle()
{
    std::lock_guard lock(m_mutex);
    if (m_running > 0)
        return false;
    m_cancelled = true;
    return true;
}

void SourceLoadTicket::detach()
{
    std::lock_guard lock(m_mutex);
    m_detached = true;
}

bool SourceLoadTicket::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

std::string SourceLoadTicket::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace audioengine
