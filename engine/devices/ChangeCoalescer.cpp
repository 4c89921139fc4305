#include "engine/devices/ChangeCoalescer.h"

#include "engine/devices/EventThread.h"

#include <mutex>

namespace devices {

ChangeCoalescer::ChangeCoalescer(EventThread &thread, std::int64_t delayMs)
    : m_thread(thread)
    , m_delayMs(delayMs)
    , m_guard(std::make_shared<CallbackGuard>())
{
}

ChangeCoalescer::~ChangeCoalescer()
{
    std::lock_guard lock(m_guard->mutex);
    m_guard->alive = false;
    m_handler = {};
}

void ChangeCoalescer::setHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_guard->mutex);
    m_handler = std::move(handler);
}

void ChangeCoalescer::noteChange()
{
    if (m_scheduled.exchange(true, std::memory_order_acq_rel))
        return;
    m_thread.postDelayed(m_delayMs, [this, guard = m_guard] {
        std::lock_guard lock(guard->mutex);
        if (!guard->alive)
            return;
        // Cleared before the call, so a change noted while the handler runs
        // (or a handler that throws) still leads to a new run.
        m_scheduled.store(false, std::memory_order_release);
        if (m_handler)
            m_handler();
    });
}

} // namespace devices
