#pragma once

#include "engine/clk/Rational.h"

#include <cstdint>

namespace leg {

// A leg's frame rate packed into one word so that it can change under a
// running leg with a single atomic store: numerator in the high 32 bits,
// denominator in the low 32 bits, 0 for no valid rate.
using PackedRate = std::uint64_t;

// Between 1 and 1000 frames per second, denominator 1 to 1,000,000.
bool isValidFrameRate(clk::Rational rate);
// 0 for an invalid rate.
PackedRate packFrameRate(clk::Rational rate);
// {0, 1} for 0.
clk::Rational unpackFrameRate(PackedRate packed);
// Nanoseconds of one frame, truncated; 0 for an invalid rate.
std::int64_t framePeriodNs(clk::Rational rate);

} // namespace leg
