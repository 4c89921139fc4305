#include "engine/audioengine/ControlRequest.h"

namespace audioengine {

bool Engine::ControlRequest::claim()
{
    int expected = Queued;
    return stage.compare_exchange_strong(expected, Running, std::memory_order_acq_rel);
}

bool Engine::ControlRequest::cancel()
{
    int expected = Queued;
    return stage.compare_exchange_strong(expected, Cancelled, std::memory_order_acq_rel);
}

void Engine::ControlRequest::complete(bool value)
{
    {
        std::lock_guard lock(mutex);
        result = value;
        done = true;
    }
    doneWake.notify_all();
}

} // namespace audioengine
