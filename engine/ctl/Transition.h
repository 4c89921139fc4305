#pragma once

#include <cstdint>

namespace ctl {

// How one output switches content. The audio side reads the fade and the
// time of the change; the picture members join with the show's outputs.
struct Transition {
    // Audio fade length in milliseconds, passed to the audio output as is.
    std::int32_t audioFadeMs = 0;
    // Media-clock time of the audio change; 0 or less means now.
    std::int64_t audioAtNs = 0;
};

} // namespace ctl
