#pragma once

#include "engine/clk/TimeMap.h"

#include <atomic>
#include <cstdint>

namespace clk {

// Lock-free publication of a TimeMap for any number of readers on any thread.
// One writer at a time (the clock service's lock ensures it) fills the slot
// readers were not sent to last, so a reader racing a write can fall back to
// the other, complete slot instead of waiting.
class PublishedTimeMap
{
public:
    PublishedTimeMap() = default;
    PublishedTimeMap(const PublishedTimeMap &) = delete;
    PublishedTimeMap &operator=(const PublishedTimeMap &) = delete;

    void publish(const TimeMap &map);

    // One attempt: false before the first publication or when both slots
    // changed while being read.
    bool tryLoad(TimeMap &out) const;

    // Up to three attempts; false leaves `out` untouched.
    bool load(TimeMap &out) const;

private:
    // Every field is atomic so that a torn read is a detected retry, not a
    // data race.
    struct Slot
    {
        std::atomic<int> sequence{0};
        std::atomic<std::int64_t> mediaNsAtAnchor{0};
        std::atomic<std::int64_t> framesAtAnchor{0};
        std::atomic<int> sampleRate{0};
        std::atomic<std::int64_t> mediaNsAtWallAnchor{0};
        std::atomic<std::int64_t> wallAnchorNs{0};
        std::atomic<std::int64_t> rateRatio{kRatioOne};
        std::atomic<std::int64_t> generation{0};
        std::atomic<int> state{static_cast<int>(LockState::Failed)};
    };

    bool readSlot(int index, TimeMap &out) const;

    Slot m_slots[2];
    std::atomic<int> m_index{-1};
};

} // namespace clk
