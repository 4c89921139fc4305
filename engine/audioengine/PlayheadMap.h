#pragma once

#include "engine/audioengine/PlayheadRecord.h"
#include "engine/audioengine/PlayheadSample.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace audioengine {

// Turns a count of consumed tap frames back into the media position being
// heard. The feeder that fills the tap pushes a record whenever the mapping
// changes; the control thread resolves consumed counts and takes records out
// only once consumption has reached them, so a record written ahead of the
// audio never moves the playhead early.
//
// One producer (the feeder) and one consumer (the control thread); the
// record queue is a fixed ring that never allocates or blocks and drops a
// record when it is full.
class alignas(64) PlayheadMap
{
public:
    static constexpr std::uint64_t kCapacity = 64;

    // A rate of 0 or less is read as 48000.
    explicit PlayheadMap(std::int32_t sampleRate);

    PlayheadMap(const PlayheadMap &) = delete;
    PlayheadMap &operator=(const PlayheadMap &) = delete;

    // Producer side. False when 64 records are unread: the record is dropped
    // and counted, and positions stay on the previous mapping until the next
    // record gets through.
    bool push(const PlayheadRecord &record);

    // Consumer side. The returned sample carries `framesConsumed` and the
    // map's rate; the origin is not known and the tolerance is left at its
    // default, both for the caller to fill from the tap.
    PlayheadSample resolve(std::int64_t framesConsumed);

    // Discards every unread record and forgets the current one. Only while
    // nothing resolves the map (the feeder restarts with its tap quiesced).
    void reset();

    std::int64_t droppedRecords() const { return m_dropped.load(std::memory_order_acquire); }
    std::int32_t sampleRate() const { return m_sampleRate; }

    std::int64_t framesToNs(std::int64_t frames) const { return framesToNs(frames, m_sampleRate); }
    // Whole seconds and the remainder apart, so long sources do not overflow;
    // rounds toward zero. A rate of 0 or less is read as 48000.
    static std::int64_t framesToNs(std::int64_t frames, std::int32_t sampleRate);

private:
    std::array<PlayheadRecord, kCapacity> m_records{};
    alignas(64) std::atomic<std::uint64_t> m_write{0};
    std::atomic<std::int64_t> m_dropped{0};
    alignas(64) std::atomic<std::uint64_t> m_read{0};

    // Consumer-only state.
    alignas(64) PlayheadRecord m_current{};
    bool m_valid = false;
    std::int32_t m_sampleRate;
};

} // namespace audioengine
