#pragma once

#include "engine/bridge/RoutingConfig.h"
#include "engine/bridge/ValidationResult.h"

namespace engine {

// Runs every check, never stopping at the first problem, so the operator
// sees the whole list at once.
ValidationResult validate(const RoutingConfig &config);

} // namespace engine
