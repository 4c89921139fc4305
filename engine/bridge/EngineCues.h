#pragma once

#include "engine/bridge/CueMarker.h"
#include "engine/timeline/CuePoint.h"

#include <QList>

#include <vector>

namespace engine {

// Same order and length as `markers`. A kind outside cue out .. marker
// becomes a cue in, the one kind the engine always copes with.
std::vector<timeline::CuePoint> toEngineCues(const QList<CueMarker> &markers);

} // namespace engine
