#pragma once

#include "engine/clk/CadenceRate.h"
#include "engine/clk/LockState.h"
#include "engine/clk/Rational.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace clk {

class PositionSource;

struct CadenceTick
{
    std::int64_t tick = 0;
    Rational rate;
    std::int64_t presentNs = 0; // media time to present, lead included
};

struct CadenceStats
{
    std::uint64_t ticks = 0;
    std::uint64_t skippedPeriods = 0;
    std::uint64_t lateTicks = 0;
    std::int64_t meanIntervalNs = 0;
    std::int64_t maxJitterNs = 0;
    LockState state = LockState::Unlocked;
    std::int64_t timeInStateNs = 0;
    std::uint64_t stateChanges = 0;
    Rational rate;
    RateDiscovery discovery = RateDiscovery::Defaulted;
    std::int64_t leadNs = 0;
};

// Tells a video output which media time the frame it is building should
// show. Refresh ticks are snapped to a grid of frame periods laid over media
// time; the grid follows slow drift between the refresh clock and the media
// clock without jumping, so each refresh advances exactly one frame.
//
// One renderer thread calls `tick`; `start`, `stop`, `setLeadNs` and `stats`
// may come from the thread that owns the renderer and take effect at the
// next tick.
class OutputCadence
{
public:
    // The position is not owned and must outlive the cadence.
    OutputCadence(PositionSource *position, Rational rate, RateDiscovery discovery);
    OutputCadence(const OutputCadence &) = delete;
    OutputCadence &operator=(const OutputCadence &) = delete;

    bool start();
    void stop();
    void setLeadNs(std::int64_t leadNs);

    // `tickNs` is the renderer's own monotonic time of the refresh.
    CadenceTick tick(std::int64_t tickNs);
    std::int64_t gridNs(std::int64_t mediaNs, bool allowAdvance);
    void anchorGrid(std::int64_t ns);

    CadenceStats stats() const;

    // Read without a lock by the renderer that owns the cadence.
    Rational rate() const { return m_rate; }
    RateDiscovery discovery() const { return m_discovery; }
    std::int64_t leadNs() const { return m_leadNs.load(std::memory_order_relaxed); }
    LockState state() const { return m_state.load(std::memory_order_relaxed); }

private:
    static constexpr std::int64_t kNoMinimum = std::numeric_limits<std::int64_t>::max();

    std::int64_t periodNs() const;
    void setState(LockState state);
    void anchorAt(std::int64_t ns);
    void resetWindows();
    std::int64_t gridPoint() const;
    void countInterval(std::int64_t gapNs, std::int64_t periodNs);

    PositionSource *m_position;
    const Rational m_rate;
    const RateDiscovery m_discovery;
    std::atomic<std::int64_t> m_leadNs{0};

    // Read by `stats` while the renderer updates them.
    std::atomic<std::uint64_t> m_ticks{0};
    std::atomic<std::uint64_t> m_skippedPeriods{0};
    std::atomic<std::uint64_t> m_lateTicks{0};
    std::atomic<std::uint64_t> m_intervals{0};
    std::atomic<std::uint64_t> m_intervalSumNs{0};
    std::atomic<std::int64_t> m_meanIntervalNs{0};
    std::atomic<std::int64_t> m_maxJitterNs{0};

    std::atomic<LockState> m_state{LockState::Unlocked};
    std::atomic<std::int64_t> m_stateSinceNs{0};
    std::atomic<std::uint64_t> m_stateChanges{0};

    std::uint64_t m_tickNumber = 0;
    std::atomic<std::int64_t> m_lastTickNs{0};
    std::atomic<bool> m_hasLastTick{false};
    std::atomic<bool> m_restampState{false};
    std::atomic<bool> m_regrid{true};

    // The grid, touched only by the ticking thread: the last grid time
    // returned lies `gridPeriods` exact periods after the anchor.
    bool m_gridAnchored = false;
    std::int64_t m_gridAnchorNs = 0;
    std::int64_t m_gridPeriods = 0;
    std::int64_t m_lastGridNs = 0;
    std::int64_t m_gridTicks = 0;
    std::int64_t m_windowMinOffsetNs = kNoMinimum;
    std::int64_t m_prevWindowMinOffsetNs = kNoMinimum;
};

} // namespace clk
