#pragma once

#include <cstdint>

namespace videoengine {

// How a picture fills its area on a canvas. Show claims carry it as a plain
// integer.
enum class SourceFit : std::int32_t {
    Center = 0, // inside the area, aspect kept, bars on two sides
    Repeat = 1, // to the area's height, repeated across (may scroll)
    Stretch = 2,
};

} // namespace videoengine
