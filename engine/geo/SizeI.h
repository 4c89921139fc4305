#pragma once

#include <cstdint>

namespace geo {

// A size in whole pixels.
struct SizeI
{
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const SizeI &) const = default;
};

} // namespace geo
