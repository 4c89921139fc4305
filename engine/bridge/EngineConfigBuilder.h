#pragma once

#include "engine/audioengine/EngineConfig.h"
#include "engine/bridge/RoutingConfig.h"

namespace engine {

// Field by field, without validating: callers validate first, and the engine
// refuses what it cannot use. Bus and device indices keep their positions.
audioengine::EngineConfig buildEngineConfig(const RoutingConfig &config);

} // namespace engine
