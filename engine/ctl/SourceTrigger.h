#pragma once

#include <cstdint>

namespace ctl {

// What can happen to a source: a request from the show or an event from the
// engine. Whether it changes the source's state is up to `nextState`.
enum class SourceTrigger : std::int32_t {
    Load = 0,
    LoadOk = 1,
    LoadFail = 2,
    Play = 3,
    Pause = 4,
    Resume = 5,
    Stop = 6,
    StopFade = 7,
    StopComplete = 8,
    EndReached = 9,
    ErrorOccurred = 10,
    Reset = 11,
};

// The trigger's name; "?" for a value outside the enumeration.
const char *toString(SourceTrigger trigger);

} // namespace ctl
