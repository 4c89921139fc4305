#pragma once

#include "engine/audioengine/Engine.h"

#include <vector>

namespace rt {
class SpscRing;
}

namespace audioengine {

// What a live source's producer gets at registration: the rings to write the
// same planar audio into, at this rate and channel count. The engine owns
// the rings. The empty value (no ring) is a refusal.
struct Engine::ExternalSource
{
    rt::SpscRing *ring = nullptr;
    std::vector<rt::SpscRing *> rings;
    int sampleRate = 0;
    int channels = 0;
};

} // namespace audioengine
