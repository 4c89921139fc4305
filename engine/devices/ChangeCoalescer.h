#pragma once

#include "engine/devices/CallbackGuard.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace devices {

class EventThread;

// Turns a burst of platform change notifications into one handler call on
// the event thread, one delay after the first notification of the burst.
class ChangeCoalescer {
public:
    ChangeCoalescer(EventThread &thread, std::int64_t delayMs);
    // Waits for a handler call that is running; a job already queued then
    // finds the coalescer gone and does nothing.
    ~ChangeCoalescer();

    ChangeCoalescer(const ChangeCoalescer &) = delete;
    ChangeCoalescer &operator=(const ChangeCoalescer &) = delete;

    // Replaces the handler, waiting for a call that is running. The handler
    // runs on the event thread and must not call this or destroy the
    // coalescer.
    void setHandler(std::function<void()> handler);

    // Any thread. Schedules one handler call unless one is already pending.
    void noteChange();

private:
    EventThread &m_thread;
    std::int64_t m_delayMs;
    std::shared_ptr<CallbackGuard> m_guard;
    std::function<void()> m_handler; // under the guard's mutex
    std::atomic<bool> m_scheduled{false};
};

} // namespace devices
