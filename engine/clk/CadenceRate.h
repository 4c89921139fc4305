#pragma once

#include "engine/clk/Rational.h"

#include <cstdint>

namespace clk {

// How an output's frame rate was obtained; shown with the output's
// statistics so an operator can tell a reported rate from a guess.
enum class RateDiscovery : int {
    FromDisplay = 0,
    Snapped = 1,
    Defaulted = 2,
};

struct CadenceRate
{
    Rational rate{60, 1};
    RateDiscovery discovery = RateDiscovery::Defaulted;
};

// The known broadcast rate within 1.5 Hz of a measured rate (the closest;
// on a tie the later in the table), else 60/1 defaulted.
CadenceRate snapToKnownRate(double hz);

// The display's own rate when it reported a usable one, else the measured
// rate snapped.
CadenceRate cadenceRateFromDisplay(std::int64_t num, std::int64_t den, double hz);

} // namespace clk
