#pragma once

#include "engine/bridge/AudioDeviceInfo.h"
#include "engine/bridge/RoutingConfig.h"
#include "engine/bridge/ValidationResult.h"

#include <QList>
#include <QString>

class AudioConfigManager;

namespace audio {

// The routing the audio engine opens, from the configured buses and the
// devices present now: every bus, and one entry per device a bus plays to or
// that is present, sorted by id, with the pairs each bus takes on it. A
// normal bus without an enabled leg plays on the system default device (an
// empty id), pair 1; a pre-fade-listen bus without one stays unrouted; a bus
// whose enabled legs resolve to nothing usable stays unrouted with a warning
// rather than sounding where the operator did not send it. Present devices
// no bus uses are listed so that a leg added later can reach them in this
// run. Changes nothing.
engine::RoutingConfig buildRoutingConfig(const AudioConfigManager &config,
                                         const QList<engine::AudioDeviceInfo> &presentDevices);

// The engine's own check of a configuration; each problem is logged as a
// warning naming the caller (`context`). The result is handed back as is.
engine::ValidationResult validateRoutingConfig(const engine::RoutingConfig &config, const QString &context);

} // namespace audio
