#pragma once

#include "engine/audioengine/BusChannelLevel.h"
#include "engine/audioengine/BusLevelAccum.h"
#include "engine/audioengine/EngineConstants.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace audioengine {

// Bus levels from the control thread (the only writer) to the facade's poll
// (the only reader) through three buffers: each side owns one and the third
// is handed over with one atomic exchange, so neither side ever waits. The
// reader's acknowledgement tells the writer when to start accumulating
// afresh, so a snapshot always covers everything since the reader's last
// take.
class BusLevelExchange
{
public:
    static constexpr int kMaxChannels = 2 * kMaxBuses;

    // Two zeroed accumulators per bus slot; publication starts over.
    void reset(int busSlots);

    // Writer: zeroes the accumulators when the reader took the last snapshot.
    void beginAccumulating();
    // Writer: channel 2b + c of bus b; null beyond the accumulators.
    BusLevelAccum *accum(int channel);
    void fold(int channel, const BusLevelAccum &from);
    // Writer: publishes `channels` channels from the accumulators.
    void publish(int channels);
    // Writer: an all-zero snapshot, accumulators zeroed.
    void publishZeros();

    // Reader: `channels` entries (2 x bus count); entries the snapshot lacks
    // are zero. Without a new snapshot the last one is returned again.
    std::vector<BusChannelLevel> take(int channels);

private:
    struct Snapshot
    {
        std::array<BusChannelLevel, kMaxChannels> levels{};
        int channels = 0;
        std::uint64_t sequence = 0;
    };
    static constexpr int kFresh = 4;

    std::vector<BusLevelAccum> m_accums;
    std::array<Snapshot, 3> m_snapshots{};
    int m_backIndex = 0;
    int m_frontIndex = 1;
    std::atomic<int> m_exchange{2};
    std::uint64_t m_publishedSeq = 0;
    std::atomic<std::uint64_t> m_takenSeq{0};
};

} // namespace audioengine
