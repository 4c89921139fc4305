#include "engine/rt/RingFanout.h"

#include "engine/rt/SpscRing.h"
#include "engine/rt/SteadyClock.h"

#include <algorithm>
#include <limits>

namespace rt {

RingFanout::RingFanout()
    : m_now(&steadyNowNs)
{
}

RingFanout::RingFanout(const std::vector<SpscRing *> &rings)
    : RingFanout()
{
    reset(rings);
}

RingFanout::RingState RingFanout::freshState(const SpscRing &ring, std::int64_t nowNs) const
{
    return RingState{static_cast<std::int64_t>(ring.unread()), nowNs, false};
}

void RingFanout::reset(const std::vector<SpscRing *> &rings)
{
    m_rings.clear();
    m_states.clear();
    const std::int64_t nowNs = m_now();
    for (SpscRing *ring : rings) {
        // Writing one block twice into the same ring would double the audio
        // its reader hears, so a repeated entry counts once.
        if (!ring || std::find(m_rings.begin(), m_rings.end(), ring) != m_rings.end())
            continue;
        m_rings.push_back(ring);
        m_states.push_back(freshState(*ring, nowNs));
    }
    recomputeChannels();
}

bool RingFanout::attach(SpscRing *ring)
{
    if (!ring || std::find(m_rings.begin(), m_rings.end(), ring) != m_rings.end())
        return false;
    if (!m_rings.empty() && ring->channels != m_channels)
        return false;
    m_rings.push_back(ring);
    m_states.push_back(freshState(*ring, m_now()));
    recomputeChannels();
    return true;
}

bool RingFanout::detach(SpscRing *ring)
{
    const auto it = std::find(m_rings.begin(), m_rings.end(), ring);
    if (it == m_rings.end())
        return false;
    m_states.erase(m_states.begin() + (it - m_rings.begin()));
    m_rings.erase(it);
    recomputeChannels();
    return true;
}

void RingFanout::recomputeChannels()
{
    m_channels = m_rings.empty() ? 0 : m_rings.front()->channels;
    for (const SpscRing *ring : m_rings) {
        if (ring->channels != m_channels) {
            m_channels = 0;
            break;
        }
    }
}

void RingFanout::refreshStalls()
{
    if (m_rings.empty())
        return;
    const std::int64_t nowNs = m_now();
    for (std::size_t i = 0; i < m_rings.size(); ++i) {
        RingState &state = m_states[i];
        const std::uint64_t unread = m_rings[i]->unread();
        // write() records the backlog right after writing, so any decrease
        // since then means the reader consumed frames; an empty ring has
        // nothing for its reader to fall behind on.
        if (unread == 0 || unread < static_cast<std::uint64_t>(state.backlog))
            state.lastProgressNs = nowNs;
        state.backlog = static_cast<std::int64_t>(unread);
        state.stalled = nowNs - state.lastProgressNs > m_stallTimeoutNs;
    }
}

std::uint64_t RingFanout::writable()
{
    refreshStalls();
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    bool anyLive = false;
    for (std::size_t i = 0; i < m_rings.size(); ++i) {
        if (m_states[i].stalled)
            continue;
        anyLive = true;
        smallest = std::min(smallest, m_rings[i]->freeSpace());
    }
    return anyLive ? smallest : 0;
}

std::uint64_t RingFanout::readable() const
{
    std::uint64_t largest = 0;
    for (const SpscRing *ring : m_rings)
        largest = std::max(largest, ring->unread());
    return largest;
}

std::uint64_t RingFanout::drainingReadable()
{
    refreshStalls();
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < m_rings.size(); ++i) {
        if (!m_states[i].stalled)
            largest = std::max(largest, m_rings[i]->unread());
    }
    return largest;
}

std::int32_t RingFanout::stalledCount()
{
    refreshStalls();
    std::int32_t count = 0;
    for (const RingState &state : m_states)
        count += state.stalled ? 1 : 0;
    return count;
}

std::uint64_t RingFanout::write(const float *const *channelPointers, std::uint64_t frames)
{
    // With rings of different channel counts the caller's pointer list
    // cannot match every ring; copying would read past it.
    if (m_channels == 0)
        return 0;
    const std::uint64_t n = std::min(frames, writable());
    if (n == 0)
        return 0;
    for (std::size_t i = 0; i < m_rings.size(); ++i) {
        SpscRing &ring = *m_rings[i];
        // A live ring has room for all n (n is at most the smallest free
        // space among live rings, and free space only grows meanwhile); a
        // stalled ring takes what fits and loses the rest.
        const std::uint64_t taken = ring.write(channelPointers, n);
        m_droppedFrames += n - taken;
        m_states[i].backlog = static_cast<std::int64_t>(ring.unread());
    }
    return n;
}

void RingFanout::setClock(NowFn now)
{
    m_now = now ? now : &steadyNowNs;
    const std::int64_t nowNs = m_now();
    for (RingState &state : m_states)
        state.lastProgressNs = nowNs;
}

void RingFanout::setStallTimeoutNs(std::int64_t timeoutNs)
{
    m_stallTimeoutNs = timeoutNs;
}

} // namespace rt
