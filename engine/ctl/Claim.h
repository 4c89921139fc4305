#pragma once

#include "engine/ctl/OutputId.h"
#include "engine/ctl/ReactionPolicy.h"
#include "engine/transitions/LayerAnimation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ctl {

// A show claim as the output arbiter holds it: one content wanted on a set
// of outputs, with its rank and how it switches. The show builds it from its
// own claim when a batch reaches the switch ledger.
struct Claim
{
    std::string id;
    std::string owner; // carried, never read by the arbiter
    std::string content; // the content key of the claim's source
    std::vector<OutputId> outputs; // zones already expanded
    std::int32_t priority = 0; // the higher wins
    ReactionPolicy reaction;
    // The source's own layer animations, handed on in its transitions.
    transitions::LayerAnimation layerIn;
    transitions::LayerAnimation layerOut;
    // Media-clock time planned for the claim's batch: before it the claim
    // takes no output it does not already hold, and its pictures never
    // switch earlier.
    std::int64_t startNs = 0;
};

} // namespace ctl
