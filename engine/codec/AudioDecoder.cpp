#include "engine/codec/AudioDecoder.h"

#include "engine/rt/SpscRing.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>

namespace codec {

AudioDecoder::AudioDecoder() = default;

AudioDecoder::~AudioDecoder()
{
    reportSkippedPackets();
    m_stream.close();
    m_demuxer.close();
    av_packet_free(&m_packet);
}

bool AudioDecoder::open(const std::string &path, std::int32_t sampleRate, std::int32_t channels)
{
    reportSkippedPackets();
    m_stream.close();
    m_demuxer.close();
    av_packet_free(&m_packet);
    m_fanout.reset({});
    m_targetRing = nullptr;
    m_opened = false;
    m_inputDrained = false;
    m_exhausted = false;
    m_skipsReported = false;
    m_path = path;
    m_lastError.clear();

    // Local media only: a path such as "concat:a|b" or "subfile:..." must
    // not reach any protocol but plain files.
    OpenOptions options;
    options.options.emplace_back("protocol_whitelist", "file");
    if (!m_demuxer.open(path, options)) {
        m_lastError = m_demuxer.lastError();
        return false;
    }
    // A failed open keeps no file open.
    const auto fail = [this](const std::string &text) {
        m_stream.close();
        m_demuxer.close();
        m_lastError = text;
        return false;
    };
    if (m_demuxer.audioStream().index < 0)
        return fail("no audio stream");
    if (!m_stream.open(m_demuxer.formatContext(), m_demuxer.audioStream(), sampleRate, channels))
        return fail(m_stream.lastError());
    m_packet = av_packet_alloc();
    if (!m_packet)
        return fail("packet alloc failed");
    m_opened = true;
    return true;
}

bool AudioDecoder::pump(rt::SpscRing *ring, std::uint64_t maxFrames)
{
    if (!m_opened || m_exhausted)
        return true;
    // Without a ring nothing can be written; decoding on would only pile the
    // whole file up in the backlog.
    if (!ring)
        return true;
    if (ring != m_targetRing) {
        m_fanout.reset({ring});
        m_targetRing = ring;
    }

    const std::uint64_t writtenBefore = m_stream.framesWritten();
    for (;;) {
        if (ring->freeSpace() <= (ring->capacity >> 3))
            return true;
        const std::uint64_t writtenNow = m_stream.framesWritten() - writtenBefore;
        if (writtenNow >= maxFrames)
            return true;
        const std::uint64_t budget = maxFrames - writtenNow;

        if (m_stream.pendingFrames() > 0) {
            const std::uint64_t pendingBefore = m_stream.pendingFrames();
            const std::uint64_t framesBefore = m_stream.framesWritten();
            if (!m_stream.service(m_fanout, budget)) {
                m_lastError = m_stream.lastError();
                return false;
            }
            // The fan-out takes nothing from a ring whose reader has stalled
            // although the ring has room; come back on the next pump instead
            // of spinning here until the reader moves.
            if (m_stream.framesWritten() == framesBefore && m_stream.pendingFrames() >= pendingBefore)
                return true;
            continue;
        }
        if (m_inputDrained) {
            m_exhausted = true;
            reportSkippedPackets();
            return true;
        }
        if (!readAndDecode(budget))
            return false;
    }
}

bool AudioDecoder::readAndDecode(std::uint64_t budget)
{
    if (!m_demuxer.readPacket(m_packet)) {
        if (!m_demuxer.atEnd()) {
            m_lastError = m_demuxer.lastError();
            return false;
        }
        if (!m_stream.finish(m_fanout, budget)) {
            m_lastError = m_stream.lastError();
            return false;
        }
        m_inputDrained = true;
        return true;
    }
    if (m_packet->stream_index != m_stream.streamIndex()) {
        av_packet_unref(m_packet);
        return true;
    }
    const bool ok = m_stream.decode(m_packet, m_fanout, budget);
    av_packet_unref(m_packet);
    if (!ok)
        m_lastError = m_stream.lastError();
    return ok;
}

bool AudioDecoder::seek(std::int64_t ns)
{
    if (!m_opened) {
        m_lastError = "seek before a successful open";
        return false;
    }
    const std::int64_t backoffNs = m_stream.seekBackoffNs();
    const std::int64_t target = ns > backoffNs ? ns - backoffNs : 0;
    if (!m_demuxer.seek(target, m_demuxer.audioStream().index)) {
        m_lastError = m_demuxer.lastError();
        return false;
    }
    m_stream.flush();
    m_stream.discardBefore(ns);
    av_packet_unref(m_packet);
    m_inputDrained = false;
    m_exhausted = false;
    return true;
}

void AudioDecoder::reportSkippedPackets()
{
    if (m_skipsReported || m_stream.skippedPackets() == 0)
        return;
    logSkippedPackets(m_path, m_stream.skippedPackets());
    m_skipsReported = true;
}

std::int64_t AudioDecoder::durationNs() const
{
    if (!m_opened)
        return -1;
    const std::int64_t duration = m_demuxer.audioStream().durationNs;
    return duration > 0 ? duration : -1;
}

} // namespace codec
