#pragma once

#include <cstdint>

namespace videoengine {

// How a live input's interlaced pictures are shown; file sources use Auto.
enum class Deinterlace : std::int32_t {
    Auto = 0,
    Bob = 1,
    Weave = 2,
};

} // namespace videoengine
