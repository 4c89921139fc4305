#include "engine/audioengine/DeviceDiscipline.h"

#include "engine/clk/TimeMap.h"
#include "engine/clk/WideMath.h"

#include <algorithm>

namespace audioengine {

namespace {
constexpr std::int64_t kOne = 1'000'000'000;
}

DeviceDiscipline::DeviceDiscipline() = default;

void DeviceDiscipline::resetTo(std::int64_t deviceNs, std::int64_t wallNs)
{
    m_estimator.anchor(deviceNs, wallNs);
    m_engaged = false;
    m_targetLatched = false;
    m_lastRatioPpb = kOne;
}

std::int64_t DeviceDiscipline::update(std::int64_t deviceNs, std::int64_t pulledNs, std::int64_t wallNs,
                                      const clk::TimeMap &map)
{
    std::int64_t ratio = kOne;
    if (map.state != clk::LockState::Failed) {
        m_estimator.observe(deviceNs, wallNs);
        if (m_estimator.acceptedWindows >= m_estimator.minWindows) {
            // Steady ns per device second over steady ns per media second:
            // media seconds per device second, which is the input the
            // device must consume per output frame to stay on media time.
            // A map ratio outside ±5 % is never used, as everywhere else.
            const std::int64_t base = clk::wide::mulDiv(m_estimator.ratio, kOne, clk::usableRatio(map));
            const std::int64_t mediaNow = clk::mediaForWall(map, wallNs);
            // How far the audio already mixed for the device runs ahead of
            // the media clock.
            const std::int64_t offset = clk::wide::saturate(static_cast<__int128>(pulledNs) - mediaNow);
            if (!m_targetLatched) {
                m_targetOffsetNs = offset;
                m_targetLatched = true;
                m_engaged = true;
            }
            // Limits below zero would invert the clamps.
            const std::int64_t phaseLimit = std::max<std::int64_t>(maxPhaseCorrectionPpb, 0);
            const std::int64_t correctionLimit = std::max<std::int64_t>(maxCorrectionPpb, 0);
            const std::int64_t error = clk::wide::saturate(static_cast<__int128>(m_targetOffsetNs) - offset);
            const std::int64_t phase =
                std::clamp(clk::wide::mulDiv(error, kOne, std::max<std::int64_t>(phaseTimeConstantNs, 1)),
                           -phaseLimit, phaseLimit);
            const std::int64_t correction = std::clamp(clk::wide::saturate(static_cast<__int128>(base) - kOne + phase),
                                                       -correctionLimit, correctionLimit);
            ratio = kOne + correction;
        }
    }
    m_lastRatioPpb = ratio;
    return ratio;
}

} // namespace audioengine
