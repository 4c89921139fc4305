#pragma once

#include <cstdint>

namespace engine {

// How a canvas's new selection takes over from its old one.
struct SelectionOptions
{
    // Keep outgoing sources (and the idle clip) running until their hold is
    // released; the show sets it on every switch.
    bool holdOutgoing = false;
    // Media-clock time at which newly selected sources start; 0 or less: as
    // soon as possible.
    std::int64_t startAtNs = 0;
    // Media position to cue newly selected sources to, read only with `cue`.
    std::int64_t cuePositionNs = 0;
    bool cue = false;
};

} // namespace engine
