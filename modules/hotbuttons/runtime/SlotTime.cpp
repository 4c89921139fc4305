#include "modules/hotbuttons/runtime/SlotTime.h"

#include "modules/library/MediaLibraryManager.h"
#include "modules/library/models/CuePoint.h"
#include "modules/library/models/CueSet.h"
#include "modules/library/models/MediaEntry.h"

#include <cmath>
#include <memory>

QList<engine::CueMarker> cueMarkersFromSet(const CueSet *set)
{
    QList<engine::CueMarker> markers;
    if (!set)
        return markers;
    for (const CuePoint *point : set->points()) {
        if (!point || point->type() == engine::CuePointType::Marker)
            continue;
        markers << engine::CueMarker{static_cast<std::int32_t>(point->type()), point->position()};
    }
    return markers;
}

namespace SlotTime {

double mediaEntryDurationSec(MediaLibraryManager *library, const QString &mediaEntryId)
{
    if (!library || mediaEntryId.isEmpty())
        return 0.0;
    const std::unique_ptr<MediaEntry> entry(library->getMediaEntry(mediaEntryId));
    if (!entry)
        return 0.0;
    const double duration = entry->duration();
    if (std::isnan(duration) || duration < 0.0)
        return 0.0;
    return duration;
}

std::optional<std::pair<int, QString>> parseSlotScopedSourceId(const QString &id)
{
    if (id.isEmpty())
        return std::nullopt;
    const qsizetype colon = id.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    const QString prefix = id.left(colon);
    const QString rest = id.mid(colon + 1);
    static const QString slot = QStringLiteral("slot_");
    if (rest.isEmpty() || !prefix.startsWith(slot))
        return std::nullopt;
    bool ok = false;
    const int number = prefix.mid(slot.size()).toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return std::make_pair(number, rest);
}

} // namespace SlotTime
