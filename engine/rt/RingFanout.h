#pragma once

#include <cstdint>
#include <vector>

namespace rt {

class SpscRing;

// One producer feeding the same planar frames into several rings. A reader
// that stops reading must not hold back the others: once its ring has shown
// no progress for longer than the stall time-out, the ring only gets what
// still fits and the rest is counted in droppedFrames(). The fan-out points
// at the rings and never owns them; every operation belongs to the producer
// thread.
class RingFanout
{
public:
    using NowFn = std::int64_t (*)();

    static constexpr std::int64_t kDefaultStallTimeoutNs = 250'000'000;

    struct RingState
    {
        std::int64_t backlog = 0;
        std::int64_t lastProgressNs = 0;
        bool stalled = false;
    };

    RingFanout();
    explicit RingFanout(const std::vector<SpscRing *> &rings);

    RingFanout(const RingFanout &) = delete;
    RingFanout &operator=(const RingFanout &) = delete;

    // Replaces the ring list; null and repeated entries are left out, order
    // is kept. Every ring starts afresh as a reader in progress.
    void reset(const std::vector<SpscRing *> &rings);
    // False for a null ring, a ring already attached, or a ring whose
    // channel count differs from the attached rings'.
    bool attach(SpscRing *ring);
    bool detach(SpscRing *ring);

    // Frames every ring that is not stalled can take; 0 with no rings or
    // when every ring is stalled.
    std::uint64_t writable();
    // The largest unread count among all rings, stalled ones included.
    std::uint64_t readable() const;
    // The largest unread count among the rings that are not stalled: what
    // live readers still have to drain.
    std::uint64_t drainingReadable();
    std::int32_t stalledCount();

    // Writes up to `frames` frames, one pointer per channel of channels(),
    // into every ring; returns the frames taken. Takes nothing while the
    // rings disagree on their channel count.
    std::uint64_t write(const float *const *channelPointers, std::uint64_t frames);

    const std::vector<SpscRing *> &rings() const { return m_rings; }
    const std::vector<RingState> &states() const { return m_states; }
    // The channel count every ring shares; 0 with no rings or when they
    // differ.
    std::int32_t channels() const { return m_channels; }
    std::uint64_t droppedFrames() const { return m_droppedFrames; }
    std::int64_t stallTimeoutNs() const { return m_stallTimeoutNs; }

    // A different time source (tests step time by hand). Every reader's
    // progress time restarts on the new clock, since times of two clocks
    // cannot be compared.
    void setClock(NowFn now);
    void setStallTimeoutNs(std::int64_t timeoutNs);

private:
    void refreshStalls();
    void recomputeChannels();
    RingState freshState(const SpscRing &ring, std::int64_t nowNs) const;

    std::vector<SpscRing *> m_rings;
    std::vector<RingState> m_states;
    std::int32_t m_channels = 0;
    NowFn m_now;
    std::int64_t m_stallTimeoutNs = kDefaultStallTimeoutNs;
    std::uint64_t m_droppedFrames = 0;
};

} // namespace rt
