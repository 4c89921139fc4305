#pragma once

#include "engine/bridge/CueMarker.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class CueSet;
class MediaLibraryManager;

// The cue markers of a loaded cue set, in the set's own order, without plain
// markers; none for a null set.
QList<engine::CueMarker> cueMarkersFromSet(const CueSet *set);

namespace SlotTime {

// A media entry's duration in seconds; 0 when unknown, negative or not a
// number.
double mediaEntryDurationSec(MediaLibraryManager *library, const QString &mediaEntryId);

// "slot_<n>:<rest>" as (n, rest); nothing for any other form.
std::optional<std::pair<int, QString>> parseSlotScopedSourceId(const QString &id);

} // namespace SlotTime
