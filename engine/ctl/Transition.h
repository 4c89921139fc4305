#pragma once

#include "engine/transitions/LayerAnimation.h"
#include "engine/transitions/TransitionSpec.h"

#include <cstdint>
#include <optional>

namespace ctl {

// How one output switches content, picture and sound alike.
struct Transition {
    // Audio fade length in milliseconds, passed to the audio output as is.
    std::int32_t audioFadeMs = 0;
    // Media-clock time of the switch, the picture's too; 0 or less means now.
    std::int64_t audioAtNs = 0;
    // The picture transition; none is the output's default.
    std::optional<transitions::TransitionSpec> video = {};
    // The switch's sequence number, echoed back when the output confirms it.
    std::uint64_t tag = 0;
    // 1 when the output is switched to idle because it is being retired.
    std::uint64_t retire = 0;
    // How a layer enters, and how the layer it replaces leaves.
    transitions::LayerAnimation layerIn = {};
    transitions::LayerAnimation layerOut = {};
};

} // namespace ctl
