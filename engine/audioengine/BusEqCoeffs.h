#pragma once

#include "engine/audioengine/Biquad.h"

#include <array>
#include <cstdint>

namespace audioengine {

inline constexpr int kEqBands = 10;

// One complete equaliser setting as the audio thread installs it.
struct BusEqCoeffs
{
    std::array<BiquadCoeffs, kEqBands> bands{};
    bool enabled = true;
    std::uint32_t generation = 0;
};

} // namespace audioengine
