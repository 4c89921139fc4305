#pragma once

#include <cstdint>
#include <deque>

struct AVPacket;

namespace videoengine {

// Compressed packets of one stream read ahead of its decoder, first in first
// out, with their payload and duration totals. Owns its packets.
class PacketQueue
{
public:
    // More than this many packets, and a second or more of them (or no known
    // durations at all), is enough read-ahead.
    static constexpr std::size_t kEnoughPackets = 25;

    PacketQueue() = default;
    ~PacketQueue();
    PacketQueue(const PacketQueue &) = delete;
    PacketQueue &operator=(const PacketQueue &) = delete;

    // Takes ownership.
    void push(AVPacket *packet);
    // The oldest packet, now the caller's; null when empty.
    AVPacket *pop();
    const AVPacket *front() const;
    // Empties the queue; the time base stays.
    void clear();

    void setTimeBase(std::int32_t num, std::int32_t den);
    std::int32_t timeBaseNum() const { return m_timeBaseNum; }
    std::int32_t timeBaseDen() const { return m_timeBaseDen; }

    // Queued duration in seconds; 0 unless time base and durations are known.
    double seconds() const;
    bool hasEnough() const;

    bool empty() const { return m_packets.empty(); }
    std::size_t size() const { return m_packets.size(); }
    std::int64_t bytes() const { return m_bytes; }
    std::int64_t durationTicks() const { return m_durationTicks; }

private:
    std::deque<AVPacket *> m_packets;
    std::int64_t m_bytes = 0;
    std::int64_t m_durationTicks = 0;
    std::int32_t m_timeBaseNum = 0;
    std::int32_t m_timeBaseDen = 1;
};

} // namespace videoengine
