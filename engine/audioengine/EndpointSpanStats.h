#pragma once

#include "engine/audioengine/Engine.h"

#include <cstdint>

namespace audioengine {

// How the spans an output leg pulled from an endpoint followed each other.
struct Engine::EndpointSpanStats
{
    // Renders accepted.
    std::uint64_t spans = 0;
    // Renders whose span did not start where the previous one ended.
    std::uint64_t discontinuities = 0;
    std::int64_t lastSpanEndNs = 0;
};

} // namespace audioengine
