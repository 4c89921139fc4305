#pragma once

#include "engine/ctl/OutputId.h"
#include "engine/ctl/Transition.h"

#include <string>
#include <vector>

namespace ctl {

// One claim's change in one decision: the outputs it gained or lost.
struct ClaimTransition
{
    std::string claimId;
    // The claim's content key; empty for a claim that is gone without a
    // recorded release.
    std::string content;
    std::vector<OutputId> outputs;
    Transition transition;
    // Revocations only: the claim is still live on some output it lists, so
    // it is held back rather than let go.
    bool stillLive = false;
    // Revocations only: lost outputs the claim no longer lists at all (a
    // topology change took them from it).
    std::vector<OutputId> orphaned;
};

} // namespace ctl
