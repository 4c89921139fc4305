#pragma once

#include "engine/clk/DriftEstimator.h"
#include "engine/clk/LockState.h"
#include "engine/clk/PublishedTimeMap.h"
#include "engine/clk/ReferencePolicy.h"
#include "engine/clk/TimeMap.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>

namespace clk {

class WallClock;

// The audio anchor as one consistent snapshot.
struct AudioAnchor
{
    std::int64_t anchorMediaNs = 0;
    std::int64_t anchorFrames = 0;
    int sampleRate = 0;
};

// The time base of the show. Media time advances with the frames rendered by
// one reference (a device, or the silent device paced by the steady clock);
// a drift estimate against the steady clock lets readers interpolate between
// blocks and convert to wall and UTC time. Writers serialise on a mutex;
// readers on any thread, the device callback included, never lock.
class ClockService
{
public:
    ClockService(int nominalRate, const WallClock &wallClock);
    ClockService(const ClockService &) = delete;
    ClockService &operator=(const ClockService &) = delete;

    // Reference changes (control, start and pacer threads).
    void adoptReference(ReferenceSource source, int rate);
    void reseatReference(ReferenceSource source, int rate);
    bool reanchorSteadyClock();
    void resetPosition();
    void sampleReference();

    void setReferencePolicy(ReferencePolicy policy);
    ReferencePolicy referencePolicy() const;
    bool acceptsAsReference(std::string_view deviceId) const;

    // The reference device's callback, after mixing a block. Real-time safe.
    void addRenderedBlock(std::int64_t frames);

    // Lock-free reads for the render side: one attempt at the audio anchor
    // (false while a writer is changing it), and the live frame counter.
    bool tryReadAudioAnchor(AudioAnchor &out) const;
    std::int64_t framesRenderedNow() const;
    std::int64_t lastBlockFramesNow() const;

    // Readers (any thread).
    // The steady wall clock the media clock is related to.
    std::int64_t nowNs() const;
    // Its clock itself, for threads that pace on it.
    const WallClock &wallClock() const { return *m_wallClock; }
    TimeMap timeMap() const;
    LockState state() const;
    std::int64_t discontinuityCount() const;
    std::int64_t mediaNowNs() const;
    std::int64_t mediaNowContinuousNs() const;
    std::int64_t wallForMediaNs(std::int64_t mediaNs) const;
    std::int64_t mediaForWallNs(std::int64_t wallNs) const;
    std::int64_t utcMsForMediaNs(std::int64_t mediaNs, std::int64_t utcNowMs) const;
    std::int64_t utcMsForMediaNs(std::int64_t mediaNs) const;

    // Requires the writers' mutex (used while publishing).
    LockState stateLocked() const;

private:
    static constexpr std::int64_t kNoHighWater = std::numeric_limits<std::int64_t>::min();

    void setAnchorLocked(std::int64_t mediaNs, std::int64_t frames, int rate, bool resetFrames);
    std::int64_t positionLocked() const;
    void republishLocked();

    // The audio position. The anchor triple is written only under the mutex
    // but read lock-free under its sequence counter.
    std::atomic<int> m_sampleRate;
    std::atomic<std::int64_t> m_framesRendered{0};
    std::atomic<std::int64_t> m_lastBlockFrames{0};
    std::atomic<std::int64_t> m_anchorMediaNs{0};
    std::atomic<std::int64_t> m_anchorFrames{0};
    std::atomic<int> m_anchorSequence{0};

    const WallClock *m_wallClock;
    PublishedTimeMap m_published;
    mutable std::mutex m_mutex;
    DriftEstimator m_estimator;
    ReferencePolicy m_policy;
    ReferenceSource m_referenceSource = ReferenceSource::None;
    std::int64_t m_generation = 0;
    std::int64_t m_publishedGeneration = 0;
    mutable std::atomic<std::int64_t> m_continuousHighWater{kNoHighWater};
};

} // namespace clk
