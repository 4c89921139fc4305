#pragma once

#include "engine/audioengine/EngineConstants.h"

#include <cstdint>

namespace audioengine {

// A source's fade to silence, as its first stopping tap shows it: running
// now, or scheduled for a media time.
struct StopFade
{
    bool stoppingNow = false;
    bool stopScheduled = false;
    // The tap's gain at the end of its previous block.
    float gain = 0.0f;
    // 0 for an instant change.
    double fadeMs = 0.0;
    std::int64_t atNs = kNoSchedule;
};

} // namespace audioengine
