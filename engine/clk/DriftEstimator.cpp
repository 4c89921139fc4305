#include "engine/clk/DriftEstimator.h"

#include "engine/clk/WideMath.h"

#include <algorithm>

namespace clk {

namespace {
constexpr std::int64_t kRatioOne = 1'000'000'000;
// A window more than 5 % off 1.0 is a broken measurement, not drift.
constexpr std::int64_t kMaxWindowDeviation = 50'000'000;
} // namespace

DriftEstimator::DriftEstimator(std::int64_t windowNs_, int maxWindows_, std::int64_t errorDivisor_,
                               std::int64_t maxStepNs_, int minWindows_, bool reanchorEachWindow_)
    : windowNs(windowNs_)
    , maxWindows(maxWindows_)
    , errorDivisor(errorDivisor_)
    , maxStepNs(maxStepNs_)
    , minWindows(minWindows_)
    , reanchorEachWindow(reanchorEachWindow_)
{
}

void DriftEstimator::anchor(std::int64_t ref, std::int64_t local)
{
    anchored = true;
    anchorRef = lastRef = windowRef = ref;
    anchorLocal = lastLocal = windowLocal = local;
    ratio = kRatioOne;
    restartWindow = false;
    acceptedWindows = 0;
    consecutiveRejects = 0;
}

int DriftEstimator::observe(std::int64_t ref, std::int64_t local)
{
    if (!anchored) {
        anchor(ref, local);
        return kAnchored;
    }
    if (lastRef >= ref || lastLocal >= local) {
        ++consecutiveRejects;
        restartWindow = true;
        return kRejected;
    }
    lastRef = ref;
    lastLocal = local;

    const std::int64_t predicted = wide::mulDiv(ref - anchorRef, ratio, kRatioOne);
    // A divisor below 1 would divide by zero or flip the correction.
    const std::int64_t divisor = std::max<std::int64_t>(errorDivisor, 1);
    const std::int64_t error = (local - anchorLocal - predicted) / divisor;
    anchorLocal += std::clamp(error, -maxStepNs, maxStepNs);

    if (restartWindow) {
        windowRef = ref;
        windowLocal = local;
        restartWindow = false;
        consecutiveRejects = 0;
        return kAccepted;
    }
    if (ref - windowRef < windowNs) {
        consecutiveRejects = 0;
        return kAccepted;
    }

    const std::int64_t measured = wide::mulDiv(local - windowLocal, kRatioOne, ref - windowRef);
    windowRef = ref;
    windowLocal = local;
    if (measured - kRatioOne > kMaxWindowDeviation || kRatioOne - measured > kMaxWindowDeviation) {
        ++consecutiveRejects;
        return kRejected;
    }

    consecutiveRejects = 0;
    // A depth below 1 would divide by zero.
    const int weight = std::max(std::min(acceptedWindows + 1, maxWindows), 1);
    if (reanchorEachWindow) {
        anchorRef = ref;
        anchorLocal += predicted;
    }
    ratio += (measured - ratio) / weight;
    ++acceptedWindows;
    return kAccepted;
}

} // namespace clk
