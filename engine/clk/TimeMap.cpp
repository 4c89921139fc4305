#include "engine/clk/TimeMap.h"

#include "engine/clk/WideMath.h"

namespace clk {

namespace {
constexpr std::int64_t kRatioTolerance = 50'000'000;
}

TimeMap failedTimeMap()
{
    return TimeMap{};
}

std::int64_t usableRatio(const TimeMap &map)
{
    const std::int64_t deviation = map.rateRatio - kRatioOne;
    if (deviation > kRatioTolerance || deviation < -kRatioTolerance)
        return kRatioOne;
    return map.rateRatio;
}

std::int64_t audioPositionNs(std::int64_t anchorMediaNs, std::int64_t anchorFrames, int sampleRate,
                             std::int64_t frames)
{
    if (frames <= anchorFrames || sampleRate <= 0)
        return anchorMediaNs;
    const auto difference = static_cast<unsigned __int128>(
        static_cast<std::uint64_t>(frames) - static_cast<std::uint64_t>(anchorFrames));
    const unsigned __int128 ns = difference * 1'000'000'000u / static_cast<unsigned>(sampleRate);
    return wide::saturate(static_cast<__int128>(anchorMediaNs) + static_cast<__int128>(ns));
}

std::int64_t wallForMedia(const TimeMap &map, std::int64_t mediaNs)
{
    const __int128 offset = static_cast<__int128>(mediaNs) - map.mediaNsAtWallAnchor;
    return wide::saturate(map.wallAnchorNs + offset * usableRatio(map) / kRatioOne);
}

std::int64_t mediaForWall(const TimeMap &map, std::int64_t wallNs)
{
    const __int128 offset = static_cast<__int128>(wallNs) - map.wallAnchorNs;
    return wide::saturate(map.mediaNsAtWallAnchor + offset * kRatioOne / usableRatio(map));
}

} // namespace clk
