#include "modules/video/runtime/HeadroomGrade.h"

#include <algorithm>

namespace video::detail {
namespace {

void trackSince(std::int64_t &sinceNs, bool above, std::int64_t nowNs)
{
    if (!above)
        sinceNs = -1;
    else if (sinceNs < 0)
        sinceNs = nowNs;
}

bool held(std::int64_t sinceNs, std::int64_t nowNs, std::int64_t holdNs)
{
    return sinceNs >= 0 && nowNs - sinceNs >= holdNs;
}

} // namespace

HeadroomState grade(HeadroomState state, const HeadroomSample &sample, const HeadroomThresholds &thresholds)
{
    const std::int64_t now = sample.nowNs;
    const double memory = sample.memoryKnown ? sample.memoryFraction : 0.0;
    trackSince(state.tightSinceNs, sample.load >= thresholds.loadTight, now);
    trackSince(state.criticalSinceNs, sample.load >= thresholds.loadCritical, now);

    HeadroomLevel candidate = HeadroomLevel::Ok;
    if (held(state.criticalSinceNs, now, thresholds.criticalHoldNs) || memory >= thresholds.memoryCritical)
        candidate = HeadroomLevel::Critical;
    else if (memory >= thresholds.memoryTight || held(state.tightSinceNs, now, thresholds.tightHoldNs))
        candidate = HeadroomLevel::Tight;

    if (candidate >= state.level) {
        state.level = candidate;
        state.calmSinceNs = -1;
        return state;
    }

    const bool critical = state.level == HeadroomLevel::Critical;
    const double loadLimit = (critical ? thresholds.loadCritical : thresholds.loadTight) - thresholds.hysteresis;
    const double memoryLimit = (critical ? thresholds.memoryCritical : thresholds.memoryTight) - thresholds.hysteresis;
    if (!(sample.load < loadLimit && memory < memoryLimit)) {
        state.calmSinceNs = -1;
        return state;
    }
    if (state.calmSinceNs < 0)
        state.calmSinceNs = now;
    if (now - state.calmSinceNs >= thresholds.calmHoldNs) {
        const int stepped = std::max(int(state.level) - 1, int(candidate));
        state.level = HeadroomLevel(stepped);
        state.calmSinceNs = -1;
    }
    return state;
}

} // namespace video::detail
