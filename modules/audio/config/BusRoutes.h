#pragma once

#include "modules/audio/models/AudioDeviceTarget.h"

#include <QList>

class AudioBusData;

namespace audio {

// Where a bus plays, the same at start-up and while the console runs: its
// usable device targets in leg order. A normal bus without an enabled leg
// plays on the system default device (an empty id), pair 1; a
// pre-fade-listen bus without one plays nowhere; a bus whose enabled legs
// resolve to nothing usable plays nowhere, with a warning, rather than
// sounding where the operator did not send it.
QList<AudioDeviceTarget> busRouteTargets(const AudioBusData &bus);

} // namespace audio
