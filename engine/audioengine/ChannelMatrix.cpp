#include "engine/audioengine/ChannelMatrix.h"

#include <algorithm>

namespace audioengine {

namespace {

bool validBus(int bus)
{
    return bus >= 0 && bus < ChannelMatrix::kMaxBuses;
}

} // namespace

ChannelMatrix::ChannelMatrix(int buses, int channels)
    : m_buses(std::clamp(buses, 0, kMaxBuses))
    , m_channels(std::max(channels, 0))
{
    if (m_buses > 0 && m_channels > 0) {
        for (int i = 0; i < m_buses; ++i)
            m_editing[i] = {(2 * i) % m_channels, (2 * i + 1) % m_channels};
    }
    // Every slot starts unassigned so the reader's initial slot is a valid
    // (silent) table even before it takes the first publication.
    publish();
}

bool ChannelMatrix::assignPair(int bus, int pair)
{
    if (pair < 0 || !validBus(bus))
        return false;
    // Widened so a huge pair number cannot overflow into a small channel.
    const long long right = 2LL * pair + 1;
    if (right < m_channels) {
        m_editing[bus] = {2 * pair, 2 * pair + 1};
        return true;
    }
    if (m_channels == 1 && pair == 0) {
        m_editing[bus] = {0, 0};
        return true;
    }
    return false;
}

bool ChannelMatrix::assignChannels(int bus, int left, int right)
{
    const auto validChannel = [this](int c) { return c >= 0 && c < m_channels; };
    if (!validBus(bus) || !validChannel(left) || !validChannel(right))
        return false;
    m_editing[bus] = {left, right};
    return true;
}

void ChannelMatrix::unassign(int bus)
{
    if (validBus(bus))
        m_editing[bus] = {};
}

ChannelPair ChannelMatrix::assignment(int bus) const
{
    return validBus(bus) ? m_editing[bus] : ChannelPair{};
}

void ChannelMatrix::publish()
{
    m_slots[m_writerSlot].pairs = m_editing;
    const std::uint32_t old = m_middle.exchange(m_writerSlot | kFresh, std::memory_order_acq_rel);
    m_writerSlot = old & 3u;
}

const ChannelMatrix::Table &ChannelMatrix::newestTable()
{
    if (m_middle.load(std::memory_order_relaxed) & kFresh) {
        const std::uint32_t old = m_middle.exchange(m_readerSlot, std::memory_order_acq_rel);
        m_readerSlot = old & 3u;
    }
    return m_slots[m_readerSlot].pairs;
}

} // namespace audioengine
