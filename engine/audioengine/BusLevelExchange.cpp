#include "engine/audioengine/BusLevelExchange.h"

#include <algorithm>
#include <cmath>

namespace audioengine {

void BusLevelExchange::reset(int busSlots)
{
    m_accums.assign(static_cast<std::size_t>(std::max(0, 2 * busSlots)), BusLevelAccum{});
    for (Snapshot &snapshot : m_snapshots)
        snapshot = Snapshot{};
    m_backIndex = 0;
    m_frontIndex = 1;
    m_exchange.store(2, std::memory_order_release);
    m_publishedSeq = 0;
    m_takenSeq.store(0, std::memory_order_release);
}

void BusLevelExchange::beginAccumulating()
{
    if (m_takenSeq.load(std::memory_order_acquire) == m_publishedSeq)
        std::fill(m_accums.begin(), m_accums.end(), BusLevelAccum{});
}

BusLevelAccum *BusLevelExchange::accum(int channel)
{
    if (channel < 0 || channel >= static_cast<int>(m_accums.size()))
        return nullptr;
    return &m_accums[static_cast<std::size_t>(channel)];
}

void BusLevelExchange::fold(int channel, const BusLevelAccum &from)
{
    BusLevelAccum *into = accum(channel);
    if (!into)
        return;
    into->peak = std::max(into->peak, from.peak);
    into->sumSquares += from.sumSquares;
    into->frames += from.frames;
}

void BusLevelExchange::publish(int channels)
{
    Snapshot &back = m_snapshots[static_cast<std::size_t>(m_backIndex)];
    back.channels = std::clamp(channels, 0, kMaxChannels);
    const int filled = std::min(back.channels, static_cast<int>(m_accums.size()));
    for (int c = 0; c < kMaxChannels; ++c) {
        BusChannelLevel level;
        if (c < filled) {
            const BusLevelAccum &accum = m_accums[static_cast<std::size_t>(c)];
            level.peak = accum.peak;
            level.rms = accum.frames > 0
                            ? static_cast<float>(std::sqrt(accum.sumSquares / static_cast<double>(accum.frames)))
                            : 0.0f;
        }
        back.levels[static_cast<std::size_t>(c)] = level;
    }
    back.sequence = ++m_publishedSeq;
    m_backIndex = m_exchange.exchange(m_backIndex | kFresh, std::memory_order_acq_rel) & 3;
}

void BusLevelExchange::publishZeros()
{
    std::fill(m_accums.begin(), m_accums.end(), BusLevelAccum{});
    publish(kMaxChannels);
}

std::vector<BusChannelLevel> BusLevelExchange::take(int channels)
{
    if (m_exchange.load(std::memory_order_acquire) & kFresh)
        m_frontIndex = m_exchange.exchange(m_frontIndex, std::memory_order_acq_rel) & 3;
    std::vector<BusChannelLevel> result(static_cast<std::size_t>(std::max(0, channels)));
    const Snapshot &front = m_snapshots[static_cast<std::size_t>(m_frontIndex)];
    const int copied = std::min(static_cast<int>(result.size()), front.channels);
    std::copy_n(front.levels.begin(), copied, result.begin());
    m_takenSeq.store(front.sequence, std::memory_order_release);
    return result;
}

} // namespace audioengine
