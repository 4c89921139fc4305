#pragma once

#include "engine/ctl/ClaimTransition.h"

#include <vector>

namespace ctl {

// What one decision of the output arbiter changed.
struct Outcome
{
    std::vector<ClaimTransition> granted; // claims that went live on outputs
    std::vector<ClaimTransition> revoked; // claims that left outputs
};

} // namespace ctl
