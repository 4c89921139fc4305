#pragma once

#include "engine/clk/DriftEstimator.h"

#include <cstdint>

namespace clk {
struct TimeMap;
}

namespace audioengine {

// Keeps one hardware device in step with the media clock. It measures the
// device's rate against the steady clock and turns that, relative to the
// media clock's own rate, into a resampling ratio (parts per 10^9); a slow
// phase term pulls back any offset that builds up between the audio mixed
// for the device and the media clock. Plain arithmetic: the device callback
// calls `update` once per block.
class DeviceDiscipline
{
public:
    DeviceDiscipline();

    // Starts measuring afresh at this device position and steady time; the
    // correction stays off until the estimator has accepted two windows.
    void resetTo(std::int64_t deviceNs, std::int64_t wallNs);

    // deviceNs: frames delivered to the device as ns at its rate; pulledNs:
    // frames mixed for it, likewise; wallNs: the media clock's steady time
    // now. Returns the ratio for this block, 1.0 while disengaged or while
    // the map is Failed.
    std::int64_t update(std::int64_t deviceNs, std::int64_t pulledNs, std::int64_t wallNs,
                        const clk::TimeMap &map);

    bool engaged() const { return m_engaged; }
    bool targetLatched() const { return m_targetLatched; }
    std::int64_t targetOffsetNs() const { return m_targetOffsetNs; }
    std::int64_t lastRatioPpb() const { return m_lastRatioPpb; }
    const clk::DriftEstimator &estimator() const { return m_estimator; }

    // Limits: ±300 ppm on the whole correction, ±100 ppm on the phase term,
    // which removes a tenth of the offset error per second.
    std::int64_t maxCorrectionPpb = 300'000;
    std::int64_t phaseTimeConstantNs = 10'000'000'000;
    std::int64_t maxPhaseCorrectionPpb = 100'000;

private:
    // The media clock's own parameters, so both measure alike.
    clk::DriftEstimator m_estimator;
    bool m_engaged = false;
    bool m_targetLatched = false;
    std::int64_t m_targetOffsetNs = 0;
    std::int64_t m_lastRatioPpb = 1'000'000'000;
};

} // namespace audioengine
