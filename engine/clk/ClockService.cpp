#include "engine/clk/ClockService.h"

#include "engine/clk/WallClock.h"
#include "engine/clk/WideMath.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace clk {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
constexpr int kFlywheelRejects = 8;

TimeMap loadOrFailed(const PublishedTimeMap &published)
{
    TimeMap map;
    if (!published.load(map))
        return failedTimeMap();
    return map;
}
} // namespace

ClockService::ClockService(int nominalRate, const WallClock &wallClock)
    : m_sampleRate(nominalRate)
    , m_wallClock(&wallClock)
{
    std::lock_guard lock(m_mutex);
    republishLocked();
}

// --- the audio position -----------------------------------------------------

void ClockService::setAnchorLocked(std::int64_t mediaNs, std::int64_t frames, int rate, bool resetFrames)
{
    const int sequence = m_anchorSequence.load(relaxed);
    m_anchorSequence.store(sequence + 1, relaxed);
    // Release stores, acquire loads: the same sequence-counter protocol as
    // the published map, without fences.
    m_anchorMediaNs.store(mediaNs, std::memory_order_release);
    m_anchorFrames.store(frames, std::memory_order_release);
    m_sampleRate.store(rate, std::memory_order_release);
    // Zeroing the counter inside the guarded section, not after it: a reader
    // that sees the new anchor must not pair it with the old timeline's
    // frame count, which would read as a position far in the future.
    if (resetFrames)
        m_framesRendered.store(0, std::memory_order_release);
    m_anchorSequence.store(sequence + 2, std::memory_order_release);
}

bool ClockService::tryReadAudioAnchor(AudioAnchor &out) const
{
    const int before = m_anchorSequence.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    AudioAnchor anchor;
    anchor.anchorMediaNs = m_anchorMediaNs.load(std::memory_order_acquire);
    anchor.anchorFrames = m_anchorFrames.load(std::memory_order_acquire);
    anchor.sampleRate = m_sampleRate.load(std::memory_order_acquire);
    if (m_anchorSequence.load(relaxed) != before)
        return false;
    out = anchor;
    return true;
}

std::int64_t ClockService::positionLocked() const
{
    // Only writers change the anchor and they hold the mutex, so it is
    // stable here; the frame counter still moves with the device.
    return audioPositionNs(m_anchorMediaNs.load(relaxed), m_anchorFrames.load(relaxed),
                           m_sampleRate.load(relaxed), framesRenderedNow());
}

void ClockService::addRenderedBlock(std::int64_t frames)
{
    m_lastBlockFrames.store(frames, relaxed);
    m_framesRendered.fetch_add(frames, std::memory_order_release);
}

std::int64_t ClockService::framesRenderedNow() const
{
    return m_framesRendered.load(std::memory_order_acquire);
}

std::int64_t ClockService::lastBlockFramesNow() const
{
    return m_lastBlockFrames.load(relaxed);
}

// --- publishing -------------------------------------------------------------

LockState ClockService::stateLocked() const
{
    switch (m_referenceSource) {
    case ReferenceSource::None:
        return LockState::Failed;
    case ReferenceSource::SteadyClock:
        return LockState::Free;
    case ReferenceSource::Device:
        break;
    }
    if (m_estimator.consecutiveRejects >= kFlywheelRejects)
        return LockState::Flywheel;
    if (m_estimator.acceptedWindows < m_estimator.minWindows)
        return LockState::Locking;
    return LockState::Locked;
}

void ClockService::republishLocked()
{
    if (m_generation != m_publishedGeneration) {
        m_publishedGeneration = m_generation;
        m_continuousHighWater.store(kNoHighWater, std::memory_order_seq_cst);
    }
    TimeMap map;
    map.mediaNsAtAnchor = m_anchorMediaNs.load(relaxed);
    map.framesAtAnchor = m_anchorFrames.load(relaxed);
    map.sampleRate = m_sampleRate.load(relaxed);
    map.mediaNsAtWallAnchor = m_estimator.anchorRef;
    map.wallAnchorNs = m_estimator.anchorLocal;
    map.rateRatio = m_estimator.ratio;
    map.generation = m_generation;
    map.state = stateLocked();
    m_published.publish(map);
}

// --- reference changes ------------------------------------------------------

void ClockService::adoptReference(ReferenceSource source, int rate)
{
    std::lock_guard lock(m_mutex);
    m_referenceSource = source;
    setAnchorLocked(0, 0, rate, true);
    ++m_generation;
    m_estimator.anchor(0, m_wallClock->nowNs());
    republishLocked();
}

void ClockService::reseatReference(ReferenceSource source, int rate)
{
    std::lock_guard lock(m_mutex);
    m_referenceSource = source;
    const std::int64_t frames = framesRenderedNow();
    const std::int64_t position = audioPositionNs(m_anchorMediaNs.load(relaxed), m_anchorFrames.load(relaxed),
                                                  m_sampleRate.load(relaxed), frames);
    setAnchorLocked(position, frames, rate, false);
    ++m_generation;
    m_estimator.anchor(positionLocked(), m_wallClock->nowNs());
    republishLocked();
}

void ClockService::resetPosition()
{
    std::lock_guard lock(m_mutex);
    setAnchorLocked(0, 0, m_sampleRate.load(relaxed), true);
    ++m_generation;
    m_estimator.anchor(0, m_wallClock->nowNs());
    republishLocked();
}

bool ClockService::reanchorSteadyClock()
{
    std::lock_guard lock(m_mutex);
    if (m_referenceSource != ReferenceSource::SteadyClock)
        return false;
    ++m_generation;
    m_estimator.anchor(positionLocked(), m_wallClock->nowNs());
    republishLocked();
    return true;
}

void ClockService::sampleReference()
{
    std::lock_guard lock(m_mutex);
    if (m_referenceSource != ReferenceSource::Device)
        return;
    m_estimator.observe(positionLocked(), m_wallClock->nowNs());
    republishLocked();
}

// --- policy -----------------------------------------------------------------

void ClockService::setReferencePolicy(ReferencePolicy policy)
{
    std::lock_guard lock(m_mutex);
    m_policy = std::move(policy);
}

ReferencePolicy ClockService::referencePolicy() const
{
    std::lock_guard lock(m_mutex);
    return m_policy;
}

bool ClockService::acceptsAsReference(std::string_view deviceId) const
{
    std::lock_guard lock(m_mutex);
    if (m_policy.mode == 1)
        return !m_policy.deviceId.empty() && m_policy.deviceId == deviceId;
    return m_policy.mode != 2;
}

// --- readers ----------------------------------------------------------------

std::int64_t ClockService::nowNs() const
{
    return m_wallClock->nowNs();
}

TimeMap ClockService::timeMap() const
{
    return loadOrFailed(m_published);
}

LockState ClockService::state() const
{
    return timeMap().state;
}

std::int64_t ClockService::discontinuityCount() const
{
    return timeMap().generation;
}

std::int64_t ClockService::mediaNowNs() const
{
    const TimeMap map = timeMap();
    return audioPositionNs(map.mediaNsAtAnchor, map.framesAtAnchor, map.sampleRate, framesRenderedNow());
}

std::int64_t ClockService::mediaNowContinuousNs() const
{
    const TimeMap first = timeMap();
    const std::int64_t block =
        audioPositionNs(first.mediaNsAtAnchor, first.framesAtAnchor, first.sampleRate, framesRenderedNow());
    if (first.state == LockState::Unlocked || first.state == LockState::Failed)
        return block;

    const std::int64_t blockLength =
        first.sampleRate > 0 ? wide::mulDiv(lastBlockFramesNow(), 1'000'000'000, first.sampleRate) : 0;
    const std::int64_t interpolated = mediaForWall(first, m_wallClock->nowNs());
    // The steady clock interpolates, but never beyond the end of the block
    // being played.
    const std::int64_t candidate = std::min(wide::addSat(block, blockLength), interpolated);

    std::int64_t highWater = m_continuousHighWater.load(std::memory_order_acquire);
    while (highWater < candidate
           && !m_continuousHighWater.compare_exchange_weak(highWater, candidate, std::memory_order_acq_rel,
                                                           std::memory_order_acquire)) {
    }
    if (highWater < candidate)
        highWater = candidate;

    TimeMap second;
    const std::int64_t secondGeneration = m_published.load(second) ? second.generation : 0;
    if (secondGeneration == first.generation)
        return std::max(highWater, candidate);
    // The timeline changed under us: take back what we raised so the new
    // generation starts from its own readings.
    std::int64_t expected = candidate;
    m_continuousHighWater.compare_exchange_strong(expected, kNoHighWater, std::memory_order_acq_rel);
    return candidate;
}

std::int64_t ClockService::wallForMediaNs(std::int64_t mediaNs) const
{
    return wallForMedia(timeMap(), mediaNs);
}

std::int64_t ClockService::mediaForWallNs(std::int64_t wallNs) const
{
    return mediaForWall(timeMap(), wallNs);
}

std::int64_t ClockService::utcMsForMediaNs(std::int64_t mediaNs, std::int64_t utcNowMs) const
{
    const std::int64_t ago =
        wide::saturate(static_cast<__int128>(m_wallClock->nowNs()) - wallForMediaNs(mediaNs));
    const std::int64_t agoMs = ago >= 0 ? (ago + 500'000) / 1'000'000 : -((500'000 - ago) / 1'000'000);
    return utcNowMs - agoMs;
}

std::int64_t ClockService::utcMsForMediaNs(std::int64_t mediaNs) const
{
    const auto utcNowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return utcMsForMediaNs(mediaNs, utcNowUs / 1000);
}

} // namespace clk
