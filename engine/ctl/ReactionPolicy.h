#pragma once

#include "engine/transitions/TransitionSpec.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ctl {

// How a claim switches in and out of its outputs and what its content does
// when it loses them. Features fill it; the output arbiter reads the members
// up to `transition`.
struct ReactionPolicy
{
    // What a claim's content does when the claim loses a bus.
    enum OnRevoke : std::int32_t {
        Hold = 0, // paused while the claim is still held
        RunOn = 1, // paused; when granted again it re-enters where its time has run on to
        Stop = 2, // stopped, and the claim is withdrawn once it is live nowhere
    };

    // On buses: 0 contends for the bus like any claim, 1 mixes beside the
    // bus's winner and never wins it, anything else never sounds on a bus.
    std::int32_t busMode = 0;
    OnRevoke onRevoke = Hold;
    // Not 0: leaves its outputs without a fade.
    std::int32_t cutOut = 0;
    // Fade when leaving; from 1 ms on, without an explicit transition, the
    // picture dips through black for that long.
    std::int32_t fadeOutMs = -1;
    // Fade when entering (negative counts as 0); from 1 ms on, without an
    // explicit transition, the picture dips through black for that long.
    std::int32_t fadeInMs = 0;
    // An explicit picture transition, for entering and for leaving.
    std::optional<transitions::TransitionSpec> transition;
    // Settings of the features' own, carried with the claim unread.
    std::int32_t extraMode = 0;
    std::array<std::uint8_t, 56> extraSettings{};
};

} // namespace ctl
