#pragma once

#include <mutex>

namespace devices {

// Shared between an owner and the callbacks it hands out (to a provider, to
// delayed jobs), so a callback that arrives during or after the owner's
// destruction finds valid memory and does nothing. The owner clears `alive`
// under `mutex`; callbacks run their work under `mutex` only while `alive`.
struct CallbackGuard {
    std::mutex mutex;
    bool alive = true;
};

} // namespace devices
