#pragma once

#include "engine/audioengine/Engine.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace audioengine {

// Work a caller waits for, shared between the caller and the control thread.
// Exactly one side moves it out of Queued: the control thread to Running, or
// the caller, whose wait ran out, to Cancelled; a cancelled request never
// runs, so its function may safely refer to the caller's locals.
struct Engine::ControlRequest
{
    enum Stage : int { Queued = 0, Running = 1, Cancelled = 2 };

    std::function<bool()> fn;
    std::mutex mutex;
    std::condition_variable doneWake;
    bool done = false;
    bool result = false;
    std::atomic<int> stage{Queued};

    // Control side: claims the request; false when the caller cancelled it.
    bool claim();
    // Caller side: false when the control thread already runs it.
    bool cancel();
    void complete(bool value);
};

} // namespace audioengine
