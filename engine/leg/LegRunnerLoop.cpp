#include "engine/leg/LegRunner.h"

#include "engine/clk/ClockService.h"
#include "engine/clk/TimeMap.h"
#include "engine/clk/WallClock.h"
#include "engine/clk/WideMath.h"

#include <algorithm>

namespace leg {

std::int64_t LegRunner::audioStartNs(const clk::ClockService &clock, const clk::TimeMap &map) const
{
    return clk::audioPositionNs(map.mediaNsAtAnchor, map.framesAtAnchor, map.sampleRate, clock.framesRenderedNow());
}

void LegRunner::sleepUntil(const clk::WallClock &wall, std::int64_t wallNs, std::int64_t sliceNs,
                           const std::atomic<bool> &running) const
{
    // A millisecond over the period, so that a deadline a rounding
    // nanosecond beyond one period still takes a single sleep.
    const std::int64_t slice = clk::wide::addSat(std::max<std::int64_t>(sliceNs, 0), 1'000'000);
    while (running.load(std::memory_order_acquire)) {
        const std::int64_t now = wall.nowNs();
        if (now >= wallNs)
            return;
        wall.sleepUntil(std::min(wallNs, clk::wide::addSat(now, slice)));
    }
}

void LegRunner::run(const clk::ClockService &clock, const std::atomic<bool> &running)
{
    if (m_rate.load(std::memory_order_acquire) == 0 || m_config.sampleRate <= 0) {
        recordLockState(clk::LockState::Failed, clock.mediaNowContinuousNs());
        return;
    }
    const clk::WallClock &wall = clock.wallClock();
    clk::TimeMap map = clock.timeMap();
    std::int64_t generation = map.generation;
    reanchor(audioStartNs(clock, map));

    while (running.load(std::memory_order_acquire)) {
        const PackedRate packed = m_rate.load(std::memory_order_acquire);
        const clk::Rational rate = unpackFrameRate(packed);
        const std::int64_t periodNs = framePeriodNs(rate);

        map = clock.timeMap();
        if (map.state == clk::LockState::Failed) {
            recordLockState(clk::LockState::Failed, m_epochNs);
            sleepUntil(wall, clk::wide::addSat(wall.nowNs(), periodNs), periodNs, running);
            continue;
        }
        if (map.generation != generation) {
            // Re-based since the last pass: a deadline of the old grid
            // converted through the new map could lie anywhere, so the grid
            // moves to the new audio position before anything sleeps on it.
            generation = map.generation;
            reanchor(audioStartNs(clock, map));
            continue;
        }

        std::int64_t deadlineNs = m_epochNs;
        if (packed == m_epochRate) {
            if (rate.num != 0 && rate.den != 0)
                deadlineNs = clk::wide::saturate(
                    m_epochNs + static_cast<__int128>(m_tickIndex) * rate.den * 1'000'000'000 / rate.num);
        } else {
            deadlineNs = clk::mediaForWall(map, wall.nowNs());
        }
        sleepUntil(wall, clk::wallForMedia(map, deadlineNs), periodNs, running);
        if (!running.load(std::memory_order_acquire))
            break;

        const clk::TimeMap after = clock.timeMap();
        if (after.state == clk::LockState::Failed)
            continue;
        if (after.generation == generation) {
            tickOnce(deadlineNs, after.state);
        } else {
            generation = after.generation;
            reanchor(audioStartNs(clock, after));
        }
    }
}

} // namespace leg
