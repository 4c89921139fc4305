#pragma once

#include <cstdint>

namespace audioengine {

// Levels of one bus channel gathered since the last take.
struct BusLevelAccum
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    std::uint64_t frames = 0;
};

} // namespace audioengine
