#pragma once

#include <cstdint>

namespace ctl {

// Where one audio source is in its life cycle. The values are stable: they
// travel in queued signals and the user interface mirrors them.
enum class SourceState : std::int32_t {
    Empty = 0, // known but nothing loaded; also the answer for an unknown id
    Loading = 1,
    Ready = 2, // loaded and stopped
    Playing = 3,
    Paused = 4,
    Stopping = 5, // fading out before it stops
    Error = 6,
};

// The state's name; "?" for a value outside the enumeration, which can
// arrive as a plain integer through a signal or a log line.
const char *toString(SourceState state);

} // namespace ctl
