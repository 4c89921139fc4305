#pragma once

#include "engine/clk/LockState.h"

#include <cstdint>

namespace clk {

constexpr std::int64_t kRatioOne = 1'000'000'000;

// The media clock as published to readers: an exact audio anchor (media time
// at a frame count) and a drift anchor relating media time to the steady
// clock.
struct TimeMap
{
    std::int64_t mediaNsAtAnchor = 0;
    std::int64_t framesAtAnchor = 0;
    int sampleRate = 0;
    std::int64_t mediaNsAtWallAnchor = 0;
    std::int64_t wallAnchorNs = 0;
    std::int64_t rateRatio = kRatioOne; // steady ns per media second, parts per 10^9
    std::int64_t generation = 0;
    LockState state = LockState::Failed;
};

// What readers use when no map can be read: media time counts as steady time.
TimeMap failedTimeMap();

// The map's ratio when it is within 5 % of 1.0, else 1.0: a wild estimate
// must never stretch conversions.
std::int64_t usableRatio(const TimeMap &map);

// Media time of `frames` on a timeline anchored at (anchorMediaNs,
// anchorFrames); the anchor itself when no whole frame lies beyond it or the
// rate is unusable.
std::int64_t audioPositionNs(std::int64_t anchorMediaNs, std::int64_t anchorFrames, int sampleRate,
                             std::int64_t frames);

// Media time to steady-clock time and back, through the drift anchor.
std::int64_t wallForMedia(const TimeMap &map, std::int64_t mediaNs);
std::int64_t mediaForWall(const TimeMap &map, std::int64_t wallNs);

} // namespace clk
