#include "engine/bridge/EngineCues.h"

namespace engine {

std::vector<timeline::CuePoint> toEngineCues(const QList<CueMarker> &markers)
{
    std::vector<timeline::CuePoint> out;
    out.reserve(static_cast<std::size_t>(markers.size()));
    for (const CueMarker &marker : markers) {
        const bool known = marker.kind >= timeline::CuePoint::kCueOut
                           && marker.kind <= timeline::CuePoint::kMarker;
        out.push_back({known ? marker.kind : timeline::CuePoint::kCueIn, marker.positionNs});
    }
    return out;
}

} // namespace engine
