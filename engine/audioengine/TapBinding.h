#pragma once

#include "engine/audioengine/Engine.h"

#include <cstdint>

namespace audioengine {

class SourceTap;

// One route of one bus a source plays on: the source's tap in that device's
// mixer (the mixer owns it). Identified by (bus, device, pair).
struct Engine::TapBinding
{
    int bus = -1;
    int pair = 0;
    int device = -1;
    // Null while not open.
    SourceTap *tap = nullptr;
    // How far ahead of the media clock this binding renders.
    std::int64_t leadNs = 0;
    // No longer part of the source's routing; fading out.
    bool retired = false;
};

} // namespace audioengine
