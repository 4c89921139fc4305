#pragma once

#include <string>

namespace clk {

// What paces media time.
enum class ReferenceSource : int {
    None = 0,        // engine stopped: no timeline
    Device = 1,      // an audio device's callback
    SteadyClock = 2, // the engine's silent device, paced by the steady clock
};

// Which device the operator wants as reference. Mode 0 accepts any device,
// mode 1 only `deviceId`, mode 2 none (always the steady clock).
struct ReferencePolicy
{
    int mode = 0;
    std::string deviceId;
};

} // namespace clk
