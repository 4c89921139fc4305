#include "engine/clk/OutputCadence.h"

#include "engine/clk/PositionSource.h"
#include "engine/clk/WideMath.h"

#include <algorithm>

namespace clk {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Ticks whose smallest offset from their grid points decides whether the
// grid is late.
constexpr std::int64_t kWindowTicks = 32;
} // namespace

OutputCadence::OutputCadence(PositionSource *position, Rational rate, RateDiscovery discovery)
    : m_position(position)
    , m_rate(rate)
    , m_discovery(discovery)
{
}

std::int64_t OutputCadence::periodNs() const
{
    if (m_rate.num < 1 || m_rate.den < 1)
        return 0;
    // In 128 bits: a large denominator must not wrap into a short period.
    return wide::saturate(static_cast<__int128>(m_rate.den) * kNsPerSecond / m_rate.num);
}

// A change is stamped with the time of the next tick, and restating the
// current state is not a change.
void OutputCadence::setState(LockState state)
{
    if (m_state.load(relaxed) == state && m_stateChanges.load(relaxed) > 0)
        return;
    m_state.store(state, relaxed);
    m_stateSinceNs.store(m_lastTickNs.load(relaxed), relaxed);
    m_stateChanges.fetch_add(1, relaxed);
}

bool OutputCadence::start()
{
    if (!m_position || m_rate.num < 1 || m_rate.den <= 0) {
        setState(LockState::Failed);
        m_restampState.store(true, std::memory_order_release);
        return false;
    }
    setState(LockState::Free);
    m_restampState.store(true, std::memory_order_release);
    m_regrid.store(true, std::memory_order_release);
    return true;
}

void OutputCadence::stop()
{
    setState(LockState::Unlocked);
    m_restampState.store(true, std::memory_order_release);
    m_regrid.store(true, std::memory_order_release);
    m_hasLastTick.store(false, std::memory_order_release);
}

void OutputCadence::setLeadNs(std::int64_t leadNs)
{
    m_leadNs.store(leadNs, relaxed);
}

CadenceTick OutputCadence::tick(std::int64_t tickNs)
{
    CadenceTick out;
    out.tick = static_cast<std::int64_t>(m_tickNumber++);
    out.rate = m_rate;

    if (m_restampState.exchange(false, std::memory_order_acq_rel))
        m_stateSinceNs.store(tickNs, relaxed);

    const std::int64_t mediaNs = m_position ? m_position->nowNs() : 0;
    const std::int64_t period = periodNs();
    const bool hasLastTick = m_hasLastTick.load(std::memory_order_acquire);
    const std::int64_t lastTickNs = m_lastTickNs.load(relaxed);
    const __int128 gap = static_cast<__int128>(tickNs) - lastTickNs;
    // A tick less than half a period after the last one repeats its frame.
    const bool allowAdvance = !hasLastTick || 2 * gap >= period;

    out.presentNs = wide::addSat(gridNs(mediaNs, allowAdvance), m_leadNs.load(relaxed));
    m_ticks.fetch_add(1, relaxed);

    if (hasLastTick && gap >= 1)
        countInterval(wide::saturate(gap), period);

    m_lastTickNs.store(tickNs, relaxed);
    m_hasLastTick.store(true, std::memory_order_release);
    return out;
}

void OutputCadence::countInterval(std::int64_t gapNs, std::int64_t period)
{
    const std::uint64_t intervals = m_intervals.load(relaxed) + 1;
    const std::uint64_t sum = m_intervalSumNs.load(relaxed) + static_cast<std::uint64_t>(gapNs);
    m_intervals.store(intervals, relaxed);
    m_intervalSumNs.store(sum, relaxed);
    const std::int64_t mean = static_cast<std::int64_t>(sum / intervals);
    m_meanIntervalNs.store(mean, relaxed);
    const std::int64_t jitter = mean > gapNs ? mean - gapNs : gapNs - mean;
    if (jitter > m_maxJitterNs.load(relaxed))
        m_maxJitterNs.store(jitter, relaxed);

    // Rates faster than one frame per nanosecond have no period to count in.
    if (m_rate.num < 1 || m_rate.den < 1 ||
        static_cast<__int128>(m_rate.num) > static_cast<__int128>(m_rate.den) * kNsPerSecond)
        return;
    const std::int64_t periods = static_cast<std::int64_t>((static_cast<__int128>(gapNs) + period / 2) / period);
    if (periods >= 2)
        m_skippedPeriods.fetch_add(static_cast<std::uint64_t>(periods - 1), relaxed);
    else if (4 * static_cast<__int128>(gapNs) > 5 * static_cast<__int128>(period))
        m_lateTicks.fetch_add(1, relaxed);
}

void OutputCadence::resetWindows()
{
    m_gridTicks = 0;
    m_windowMinOffsetNs = kNoMinimum;
    m_prevWindowMinOffsetNs = kNoMinimum;
}

void OutputCadence::anchorAt(std::int64_t ns)
{
    m_gridAnchored = true;
    m_gridAnchorNs = ns;
    m_gridPeriods = 0;
    m_lastGridNs = ns;
    resetWindows();
}

// Computed from the exact rational rate so that 1001-based rates do not
// accumulate the rounding of the integer period.
std::int64_t OutputCadence::gridPoint() const
{
    const __int128 offset = static_cast<__int128>(m_rate.den) * kNsPerSecond * m_gridPeriods / m_rate.num;
    return wide::saturate(static_cast<__int128>(m_gridAnchorNs) + offset);
}

std::int64_t OutputCadence::gridNs(std::int64_t mediaNs, bool allowAdvance)
{
    const std::int64_t period = periodNs();
    const std::int64_t target = period / 16; // where ticks should land after their grid points
    const std::int64_t step = period / 32;   // the most a late grid is pulled forward per tick

    if (m_regrid.exchange(false, std::memory_order_acq_rel))
        m_gridAnchored = false;
    if (period == 0)
        return mediaNs;

    const __int128 distance = static_cast<__int128>(mediaNs) - m_lastGridNs;
    if (!m_gridAnchored || distance < -period) {
        anchorAt(mediaNs);
        return mediaNs;
    }
    if (distance < 0)
        return m_lastGridNs;
    if (distance < period) {
        if (!allowAdvance)
            return m_lastGridNs;
        const std::int64_t retimed = wide::addSat(mediaNs, -target);
        if (retimed < m_lastGridNs)
            return m_lastGridNs;
        anchorAt(retimed);
        return retimed;
    }

    m_gridPeriods += static_cast<std::int64_t>(distance / period);
    std::int64_t grid = gridPoint();
    if (grid > mediaNs) {
        --m_gridPeriods;
        grid = gridPoint();
    }

    const std::int64_t offset = wide::saturate(static_cast<__int128>(mediaNs) - grid);
    const std::int64_t ticksBefore = m_gridTicks++;
    const std::int64_t windowMin = std::min(m_windowMinOffsetNs, offset);
    m_windowMinOffsetNs = windowMin;
    if (m_gridTicks % kWindowTicks == 0) {
        m_prevWindowMinOffsetNs = windowMin;
        m_windowMinOffsetNs = kNoMinimum;
    }

    bool correct = false;
    std::int64_t correction = 0;
    if (offset < target - step) {
        // The tick came too soon after its grid point: the grid is early.
        correct = true;
        correction = offset;
    } else if (ticksBefore >= kWindowTicks - 1) {
        // Late only when every tick of a whole window stayed late.
        const std::int64_t lateBy = std::min(windowMin, m_prevWindowMinOffsetNs);
        if (lateBy > target + step) {
            correct = true;
            correction = lateBy;
        }
    }

    if (correct) {
        const std::int64_t error = correction - target;
        // The grid never moves back before the last time returned.
        if (error != 0 && static_cast<__int128>(grid) + error >= m_lastGridNs) {
            const std::int64_t shift = error <= step ? error : step;
            grid += shift;
            m_gridAnchorNs = grid;
            m_gridPeriods = 0;
            if (m_windowMinOffsetNs != kNoMinimum)
                m_windowMinOffsetNs -= shift;
            if (m_prevWindowMinOffsetNs != kNoMinimum)
                m_prevWindowMinOffsetNs -= shift;
        }
    }

    m_lastGridNs = grid;
    return grid;
}

void OutputCadence::anchorGrid(std::int64_t ns)
{
    m_gridAnchorNs = ns;
    m_gridPeriods = 0;
    resetWindows();
}

CadenceStats OutputCadence::stats() const
{
    CadenceStats out;
    out.ticks = m_ticks.load(relaxed);
    out.skippedPeriods = m_skippedPeriods.load(relaxed);
    out.lateTicks = m_lateTicks.load(relaxed);
    out.meanIntervalNs = m_meanIntervalNs.load(relaxed);
    out.maxJitterNs = m_maxJitterNs.load(relaxed);
    out.state = m_state.load(relaxed);
    const __int128 inState = static_cast<__int128>(m_lastTickNs.load(relaxed)) - m_stateSinceNs.load(relaxed);
    out.timeInStateNs = inState > 0 ? wide::saturate(inState) : 0;
    out.stateChanges = m_stateChanges.load(relaxed);
    out.rate = m_rate;
    out.discovery = m_discovery;
    out.leadNs = m_leadNs.load(relaxed);
    return out;
}

} // namespace clk
