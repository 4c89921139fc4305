#include "engine/clk/CadenceRate.h"

#include <cmath>
#include <iterator>

namespace clk {

namespace {
// The table order decides ties.
constexpr Rational kKnownRates[] = {
    {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1},
};
constexpr double kSnapToleranceHz = 1.5;

CadenceRate defaulted()
{
    return CadenceRate{Rational{60, 1}, RateDiscovery::Defaulted};
}
} // namespace

CadenceRate snapToKnownRate(double hz)
{
    if (!std::isfinite(hz) || hz <= 0.0)
        return defaulted();
    const Rational *best = nullptr;
    double bestDistance = 0.0;
    for (const Rational &known : kKnownRates) {
        const double distance = std::fabs(static_cast<double>(known.num) / static_cast<double>(known.den) - hz);
        if (distance > kSnapToleranceHz)
            continue;
        if (!best || distance <= bestDistance) {
            best = &known;
            bestDistance = distance;
        }
    }
    if (!best)
        return defaulted();
    return CadenceRate{*best, RateDiscovery::Snapped};
}

CadenceRate cadenceRateFromDisplay(std::int64_t num, std::int64_t den, double hz)
{
    if (num >= 1 && den >= 1)
        return CadenceRate{Rational{num, den}, RateDiscovery::FromDisplay};
    return snapToKnownRate(hz);
}

} // namespace clk
