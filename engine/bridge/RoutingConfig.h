#pragma once

#include "engine/bridge/BusConfig.h"
#include "engine/bridge/OutputDeviceConfig.h"

#include <QList>

namespace engine {

// How the venue's buses reach its output devices, as the audio module sets it
// up. Checked with `validate`, turned into the engine's start configuration
// with `buildEngineConfig` at every engine start.
struct RoutingConfig
{
    QList<BusConfig> buses;
    QList<OutputDeviceConfig> devices;
};

} // namespace engine
