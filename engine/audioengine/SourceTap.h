#pragma once

#include "engine/audioengine/Ramp.h"
#include "engine/rt/SpscRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace audioengine {

// The mixer's view of one source on one bus: a ring of planar audio and the
// gate that decides from which media time it plays and with which gains.
//
// The ring comes first and is an rt::SpscRing, so the mixer reads a tap's own
// ring and a live producer's external ring with the same code. Fields the
// control thread writes while a device callback may be reading them are
// atomics; ordinary ordering is relaxed, and the owner publishes a set of
// changes with a release store of `switchNs` or `active`, which the mixer
// loads with acquire.
class alignas(64) SourceTap
{
public:
    static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

    // A tap with its own zero-filled ring of at least `frames` frames.
    SourceTap(int channels, std::size_t frames);
    // A tap that reads `ring`, which must outlive it. Its own ring is a
    // one-frame placeholder with the same channel count.
    explicit SourceTap(rt::SpscRing &ring);

    SourceTap(const SourceTap &) = delete;
    SourceTap &operator=(const SourceTap &) = delete;

    // The ring the mixer consumes.
    rt::SpscRing &source() { return externalRing ? *externalRing : ring; }

    rt::SpscRing ring;

    // Set once when the mixer publishes the tap.
    int bus = -1;
    std::atomic<bool> active{false};
    // Written by the mixer: the gate gain at the end of the last processed
    // segment, and that gain as it stood at the end of the previous block.
    std::atomic<float> gain{0.0f};
    std::atomic<float> previousGain{0.0f};
    std::atomic<Ramp> preRamp{Ramp{1.0f, 1.0f}};
    std::atomic<std::int64_t> startNs{kNoTime};
    std::atomic<Ramp> postRamp{Ramp{1.0f, 1.0f}};
    std::atomic<std::int64_t> switchNs{kNoTime};
    std::atomic<bool> stopWhenSilent{false};
    std::atomic<bool> silenced{false};
    std::atomic<float> trim{1.0f};
    std::atomic<std::int64_t> framesConsumed{0};
    // Media time at which frame 0 of the ring would have been heard.
    std::atomic<std::int64_t> frameZeroNs{kNoTime};
    std::atomic<std::int64_t> underrunFrames{0};
    rt::SpscRing *externalRing = nullptr;

    static_assert(std::atomic<Ramp>::is_always_lock_free, "ramps must be one lock-free word");
    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
};

} // namespace audioengine
