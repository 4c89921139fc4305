#include "engine/clk/PublishedTimeMap.h"

namespace clk {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
// Fields are stored with release and loaded with acquire instead of fencing:
// a reader that sees any field of a newer write then also sees the odd
// sequence that preceded it, and the thread sanitizer understands it.
constexpr auto release = std::memory_order_release;
constexpr auto acquire = std::memory_order_acquire;
constexpr int kLoadAttempts = 3;
} // namespace

void PublishedTimeMap::publish(const TimeMap &map)
{
    const int index = m_index.load(relaxed) == 0 ? 1 : 0;
    Slot &slot = m_slots[index];
    const int sequence = slot.sequence.load(relaxed);
    slot.sequence.store(sequence + 1, relaxed);
    slot.mediaNsAtAnchor.store(map.mediaNsAtAnchor, release);
    slot.framesAtAnchor.store(map.framesAtAnchor, release);
    slot.sampleRate.store(map.sampleRate, release);
    slot.mediaNsAtWallAnchor.store(map.mediaNsAtWallAnchor, release);
    slot.wallAnchorNs.store(map.wallAnchorNs, release);
    slot.rateRatio.store(map.rateRatio, release);
    slot.generation.store(map.generation, release);
    slot.state.store(static_cast<int>(map.state), release);
    slot.sequence.store(sequence + 2, std::memory_order_release);
    m_index.store(index, std::memory_order_release);
}

bool PublishedTimeMap::readSlot(int index, TimeMap &out) const
{
    const Slot &slot = m_slots[index];
    const int before = slot.sequence.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    TimeMap map;
    map.mediaNsAtAnchor = slot.mediaNsAtAnchor.load(acquire);
    map.framesAtAnchor = slot.framesAtAnchor.load(acquire);
    map.sampleRate = slot.sampleRate.load(acquire);
    map.mediaNsAtWallAnchor = slot.mediaNsAtWallAnchor.load(acquire);
    map.wallAnchorNs = slot.wallAnchorNs.load(acquire);
    map.rateRatio = slot.rateRatio.load(acquire);
    map.generation = slot.generation.load(acquire);
    map.state = static_cast<LockState>(slot.state.load(acquire));
    if (slot.sequence.load(relaxed) != before)
        return false;
    // A reader that stalled between loading the index and reading the slot
    // can find the slot already rewritten with a map the index does not name
    // yet; returning it would let the next read go back to the older map
    // (a timeline change seen, then unseen). Only a map the index names now
    // is returned.
    if (m_index.load(std::memory_order_acquire) != index)
        return false;
    out = map;
    return true;
}

bool PublishedTimeMap::tryLoad(TimeMap &out) const
{
    const int index = m_index.load(std::memory_order_acquire);
    if (index < 0)
        return false;
    return readSlot(index, out) || readSlot(1 - index, out);
}

bool PublishedTimeMap::load(TimeMap &out) const
{
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        if (tryLoad(out))
            return true;
    }
    return false;
}

} // namespace clk
