#pragma once

#include "engine/audioengine/Engine.h"
#include "engine/audioengine/Ramp.h"

#include <cstdint>

namespace audioengine {

// A source tap taken off its mixer around a device reopen, with everything
// needed to put it back as it was: its position, its gate and its schedule.
// Owns neither the slot nor the binding.
struct Engine::DetachedBinding
{
    SourceSlot *slot = nullptr;
    TapBinding *binding = nullptr;
    std::int64_t resumeNs = 0;
    // The ramp target in force at detach time.
    float gain = 1.0f;
    bool stopWhenSilent = false;
    bool wasActive = false;
    bool retired = false;

    // The gate as it stood, so a reopen neither starts a source early, drops
    // a scheduled stop nor jumps a fade.
    float currentGain = 0.0f;
    Ramp preRamp;
    Ramp postRamp;
    std::int64_t startNs = kNoSchedule;
    std::int64_t switchNs = kNoSchedule;
    float trim = 1.0f;
};

} // namespace audioengine
