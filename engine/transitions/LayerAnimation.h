#pragma once

#include "engine/transitions/TransitionSpec.h"

#include <cstdint>

namespace transitions {

// How one layer (an overlay, say) enters or leaves on its own, over whatever
// the canvas shows beneath it. All zero is no animation.
struct LayerAnimation
{
    enum Kind : std::int32_t {
        None = 0,
        Fade = 1,
        Slide = 2,
        Wipe = 3,
        Zoom = 4,
    };

    Kind kind = None;
    std::int64_t durationNs = 0;
    TransitionSpec::Easing easing = TransitionSpec::Linear;
    // For a slide, the side the layer comes from.
    TransitionSpec::Direction direction = TransitionSpec::LeftToRight;
    double softness = 0.0;

    bool operator==(const LayerAnimation &) const = default;
};

// No animation at all: no kind, or nothing to animate over.
bool isCut(const LayerAnimation &animation);

} // namespace transitions
