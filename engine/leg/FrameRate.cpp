#include "engine/leg/FrameRate.h"

#include "engine/clk/WideMath.h"

namespace leg {

bool isValidFrameRate(clk::Rational rate)
{
    return rate.num >= 1 && rate.den >= 1 && rate.den <= 1'000'000 && rate.den <= rate.num
           && rate.num <= 1000 * rate.den;
}

PackedRate packFrameRate(clk::Rational rate)
{
    if (!isValidFrameRate(rate))
        return 0;
    return (static_cast<PackedRate>(rate.num) << 32) | static_cast<PackedRate>(rate.den);
}

clk::Rational unpackFrameRate(PackedRate packed)
{
    if (packed == 0)
        return clk::Rational{0, 1};
    return clk::Rational{static_cast<std::int64_t>(packed >> 32), static_cast<std::int64_t>(packed & 0xffffffffu)};
}

std::int64_t framePeriodNs(clk::Rational rate)
{
    if (!isValidFrameRate(rate))
        return 0;
    return clk::wide::mulDiv(rate.den, 1'000'000'000, rate.num);
}

} // namespace leg
