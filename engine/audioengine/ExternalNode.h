#pragma once

#include "engine/audioengine/Engine.h"
#include "engine/audioengine/TapBinding.h"
#include "engine/rt/SpscRing.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audioengine {

// A registered live source: rings another component writes, one per bus
// route, and the binding whose tap reads each of them. Touched only on the
// control thread.
struct Engine::ExternalNode
{
    std::string id;
    std::vector<std::unique_ptr<rt::SpscRing>> rings;
    // Beside `rings`, slot for slot; only bus, pair, device and tap are used.
    std::vector<TapBinding> bindings;
    int sampleRate = 0;
    int channels = 0;
    // The gate in force: 0 closed, 1 open.
    float level = 0.0f;
    float trim = 1.0f;
    // A gate change waiting for its media time; kNoSchedule when none.
    float pendingLevel = 0.0f;
    double pendingFadeMs = 0.0;
    std::int64_t pendingAtNs = kNoSchedule;
};

} // namespace audioengine
