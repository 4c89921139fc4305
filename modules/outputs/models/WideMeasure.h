#pragma once

#include <cstdint>
#include <limits>

// Surface measures are computed in 64 bits from 32-bit fields; these decide
// what of a result can be handed on as an int.
namespace wide {

inline constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

// Between 0 and the int maximum.
inline bool fitsInt(std::int64_t value)
{
    return value >= 0 && value <= kIntMax;
}

// A count clipped to the int range.
inline int saturate(std::int64_t value)
{
    if (value > kIntMax)
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

} // namespace wide
