#pragma once

#include <cstdint>

namespace clk {

// A frame rate kept exact: 1001-based broadcast rates are not whole numbers
// of nanoseconds per frame, so a rounded period would drift.
struct Rational
{
    std::int64_t num = 0;
    std::int64_t den = 1;
};

} // namespace clk
