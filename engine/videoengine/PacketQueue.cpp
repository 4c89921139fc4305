#include "engine/videoengine/PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace videoengine {

PacketQueue::~PacketQueue()
{
    clear();
}

void PacketQueue::push(AVPacket *packet)
{
    if (!packet)
        return;
    m_bytes += packet->size;
    if (packet->duration > 0)
        m_durationTicks += packet->duration;
    m_packets.push_back(packet);
}

AVPacket *PacketQueue::pop()
{
    if (m_packets.empty())
        return nullptr;
    AVPacket *packet = m_packets.front();
    m_packets.pop_front();
    m_bytes -= packet->size;
    if (packet->duration > 0)
        m_durationTicks -= packet->duration;
    return packet;
}

const AVPacket *PacketQueue::front() const
{
    return m_packets.empty() ? nullptr : m_packets.front();
}

void PacketQueue::clear()
{
    for (AVPacket *packet : m_packets)
        av_packet_free(&packet);
    m_packets.clear();
    m_bytes = 0;
    m_durationTicks = 0;
}

void PacketQueue::setTimeBase(std::int32_t num, std::int32_t den)
{
    m_timeBaseNum = num;
    m_timeBaseDen = den;
}

double PacketQueue::seconds() const
{
    if (m_timeBaseNum <= 0 || m_timeBaseDen <= 0 || m_durationTicks <= 0)
        return 0.0;
    return static_cast<double>(m_durationTicks) * m_timeBaseNum / m_timeBaseDen;
}

bool PacketQueue::hasEnough() const
{
    if (m_packets.size() <= kEnoughPackets)
        return false;
    if (m_timeBaseNum <= 0 || m_timeBaseDen <= 0)
        return false;
    return m_durationTicks == 0 || seconds() > 1.0;
}

} // namespace videoengine
