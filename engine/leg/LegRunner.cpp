#include "engine/leg/LegRunner.h"

#include "engine/clk/WideMath.h"
#include "engine/leg/AudioSpanPull.h"
#include "engine/leg/OutputTransport.h"
#include "engine/programimage/ProgramFrame.h"
#include "engine/programimage/ProgramRing.h"

#include <algorithm>
#include <utility>

namespace leg {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kWantsFramesEvery = 15;

// Sample position of frame boundary `index` on the grid: exact, so the
// frame counts of consecutive ticks add up to the rate with no drift.
std::int64_t samplePosition(std::int64_t index, clk::Rational rate, int sampleRate)
{
    return clk::wide::saturate(static_cast<__int128>(index) * rate.den * sampleRate / rate.num);
}
} // namespace

LegRunner::LegRunner(OutputTransport &transport, programimage::ProgramRing *ring, AudioSpanPull &pull, Config config)
    : m_transport(transport)
    , m_ring(ring)
    , m_pull(pull)
    , m_config(config)
    , m_caps(transport.caps())
{
    const PackedRate packed = packFrameRate(config.frameRate);
    m_rate.store(packed, std::memory_order_release);
    m_epochRate = packed;
    m_latencyOffsetNs.store(config.latencyOffsetNs, relaxed);
    // The largest period of the starting rate, so the first ticks do not
    // allocate; a slower rate later grows the buffers once.
    if (packed != 0 && config.sampleRate > 0)
        m_pull.resize(static_cast<int>(samplePosition(1, config.frameRate, config.sampleRate) + 1));
}

LegRunner::~LegRunner() = default;

void LegRunner::setFrameRate(clk::Rational rate)
{
    const PackedRate packed = packFrameRate(rate);
    if (packed != 0)
        m_rate.store(packed, std::memory_order_release);
}

void LegRunner::setLatencyOffsetNs(std::int64_t offsetNs)
{
    m_latencyOffsetNs.store(offsetNs, relaxed);
}

void LegRunner::resetToEpoch(std::int64_t epochNs, PackedRate rate)
{
    m_epochNs = epochNs;
    m_epochRate = rate;
    m_tickIndex = 0;
    m_hasLastDeadline = false;
    m_cursor = kNoCursor;
}

void LegRunner::reanchor(std::int64_t epochNs)
{
    resetToEpoch(epochNs, m_rate.load(std::memory_order_acquire));
}

void LegRunner::recordLockState(clk::LockState state, std::int64_t atNs)
{
    const int value = static_cast<int>(state);
    if (m_lockState.load(relaxed) == value)
        return;
    m_lockStateSinceNs.store(atNs, relaxed);
    m_lockState.store(value, relaxed);
    m_lockStateChanges.fetch_add(1, relaxed);
}

void LegRunner::resetIntervals()
{
    m_intervalCount.store(0, relaxed);
    m_intervalSumNs.store(0, relaxed);
    m_meanIntervalNs.store(0, relaxed);
    m_largestJitterNs.store(0, relaxed);
}

void LegRunner::tickOnce(std::int64_t deadlineNs, clk::LockState lockState)
{
    const PackedRate packed = m_rate.load(std::memory_order_acquire);
    if (packed != m_epochRate) {
        resetToEpoch(deadlineNs, packed);
        // Intervals of the old rate would read as jitter against the new
        // mean for as long as the leg runs.
        resetIntervals();
    }
    recordLockState(lockState, deadlineNs);

    if (m_hasLastDeadline) {
        const std::int64_t interval = deadlineNs - m_lastDeadlineNs;
        if (interval > 0) {
            const std::int64_t count = m_intervalCount.load(relaxed) + 1;
            const std::int64_t sum = clk::wide::addSat(m_intervalSumNs.load(relaxed), interval);
            const std::int64_t mean = sum / count;
            const std::int64_t jitter = mean > interval ? mean - interval : interval - mean;
            m_intervalCount.store(count, relaxed);
            m_intervalSumNs.store(sum, relaxed);
            m_meanIntervalNs.store(mean, relaxed);
            if (jitter > m_largestJitterNs.load(relaxed))
                m_largestJitterNs.store(jitter, relaxed);
        }
    }
    m_lastDeadlineNs = deadlineNs;
    m_hasLastDeadline = true;
    m_ticks.fetch_add(1, relaxed);

    if (m_tickIndex % kWantsFramesEvery == 0)
        m_wantsFrames.store(m_transport.wantsFrames(), relaxed);
    const bool wanted = m_wantsFrames.load(relaxed);
    const std::int64_t offsetNs = m_latencyOffsetNs.load(relaxed);
    const clk::Rational rate = unpackFrameRate(packed);

    if (wanted && m_caps.sendsVideo && m_ring) {
        programimage::ProgramRing::Selection selection =
            m_ring->selectFor(clk::wide::addSat(deadlineNs, offsetNs), m_cursor);
        if (selection.skipped > 0)
            m_drops.fetch_add(selection.skipped, relaxed);
        if (selection.frame) {
            if (selection.repeated)
                m_repeats.fetch_add(1, relaxed);
            m_previous = std::move(m_current);
            m_current = std::move(selection.frame);
            m_cursor = selection.stampNs;
        } else if (m_current) {
            m_repeats.fetch_add(1, relaxed);
        }
    }

    sendAudio(rate, offsetNs);

    if (wanted && m_caps.sendsVideo && m_current && m_current->pixels) {
        VideoSubmission submission;
        submission.pixels = m_current->pixels.get();
        submission.format = static_cast<std::int32_t>(m_current->format);
        submission.width = m_current->width;
        submission.height = m_current->height;
        submission.strideBytes = strideBytesFor(submission.format, m_current->width);
        submission.frameRateNum = rate.num;
        submission.frameRateDen = rate.den;
        m_transport.sendVideo(submission);
    }
    ++m_tickIndex;
}

void LegRunner::sendAudio(clk::Rational rate, std::int64_t offsetNs)
{
    const int sampleRate = m_config.sampleRate;
    if (!m_caps.sendsAudio || !isValidFrameRate(rate) || sampleRate < 1)
        return;
    const std::int64_t first = samplePosition(m_tickIndex, rate, sampleRate);
    const std::int64_t end = samplePosition(m_tickIndex + 1, rate, sampleRate);
    const std::int64_t frames = end - first;
    if (frames < 1)
        return;

    // Audio may only run as far ahead of the picture as the ring holds
    // pictures to show with it.
    std::int64_t audioOffsetNs = offsetNs;
    if (m_caps.sendsVideo && m_ring) {
        const std::int64_t limit =
            clk::wide::mulDiv(std::max(m_ring->depth() - 1, 0), framePeriodNs(rate), 1);
        audioOffsetNs = std::clamp(offsetNs, -limit, limit);
    }
    const std::int64_t base = clk::wide::addSat(m_epochNs, audioOffsetNs);
    const clk::MediaSpan span{clk::wide::addSat(base, clk::wide::mulDiv(first, kNsPerSecond, sampleRate)),
                              clk::wide::addSat(base, clk::wide::mulDiv(end, kNsPerSecond, sampleRate))};
    m_pull.pull(span, static_cast<int>(frames));

    AudioSubmission submission;
    submission.channels = m_pull.channelPointers();
    submission.channelCount = m_pull.channels();
    submission.frames = static_cast<int>(frames);
    submission.sampleRate = sampleRate;
    m_transport.sendAudio(submission);
}

// --- readers -----------------------------------------------------------------------------

clk::Rational LegRunner::frameRate() const
{
    return unpackFrameRate(m_rate.load(std::memory_order_acquire));
}

std::int64_t LegRunner::latencyOffsetNs() const
{
    return m_latencyOffsetNs.load(relaxed);
}

std::int64_t LegRunner::ticks() const
{
    return m_ticks.load(relaxed);
}

std::int64_t LegRunner::repeats() const
{
    return m_repeats.load(relaxed);
}

std::int64_t LegRunner::drops() const
{
    return m_drops.load(relaxed);
}

std::int64_t LegRunner::intervalCount() const
{
    return m_intervalCount.load(relaxed);
}

std::int64_t LegRunner::intervalSumNs() const
{
    return m_intervalSumNs.load(relaxed);
}

std::int64_t LegRunner::meanIntervalNs() const
{
    return m_meanIntervalNs.load(relaxed);
}

std::int64_t LegRunner::largestJitterNs() const
{
    return m_largestJitterNs.load(relaxed);
}

bool LegRunner::hasLockState() const
{
    return m_lockState.load(relaxed) != kNoLockState;
}

clk::LockState LegRunner::lockState() const
{
    const int value = m_lockState.load(relaxed);
    return value == kNoLockState ? clk::LockState::Unlocked : static_cast<clk::LockState>(value);
}

std::int64_t LegRunner::lockStateSinceNs() const
{
    return m_lockStateSinceNs.load(relaxed);
}

std::int64_t LegRunner::lockStateChanges() const
{
    return m_lockStateChanges.load(relaxed);
}

bool LegRunner::wantsFrames() const
{
    return m_wantsFrames.load(relaxed);
}

} // namespace leg
