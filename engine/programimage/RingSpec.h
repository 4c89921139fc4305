#pragma once

#include <cstdint>

namespace programimage {

// What a holder asks of a production's ring or tap. Output legs pass the
// default; the canvas runtime reads the first field as its canvas-kind
// fallback.
struct RingSpec
{
    std::int32_t canvasKind = 0;
};

} // namespace programimage
