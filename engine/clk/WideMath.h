#pragma once

#include <cstdint>
#include <limits>

// Nanosecond arithmetic that multiplies by rates: done in 128 bits so that no
// product can overflow, then saturated back into 64 bits.
namespace clk::wide {

inline std::int64_t saturate(__int128 value)
{
    if (value > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// a × b / c, truncating toward zero; c must not be 0.
inline std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    return saturate(static_cast<__int128>(a) * b / c);
}

// a + b without wrapping.
inline std::int64_t addSat(std::int64_t a, std::int64_t b)
{
    return saturate(static_cast<__int128>(a) + b);
}

} // namespace clk::wide
