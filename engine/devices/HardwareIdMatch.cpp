#include "engine/devices/HardwareIdMatch.h"

namespace devices {

std::int32_t matchByHardwareId(std::string_view id, Point near,
                               const std::vector<MatchCandidate> &candidates)
{
    if (id.empty() || candidates.empty())
        return -1;
    std::int32_t best = -1;
    std::int64_t bestDistance = 0;
    for (const MatchCandidate &candidate : candidates) {
        if (candidate.hardwareId.empty() || candidate.hardwareId != id)
            continue;
        const std::int64_t dx = std::int64_t{candidate.position.x} - near.x;
        const std::int64_t dy = std::int64_t{candidate.position.y} - near.y;
        const std::int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < bestDistance) {
            best = candidate.index;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace devices
