#include "engine/videoengine/VideoSource.h"

#include "engine/codec/StreamInfo.h"
#include "engine/rt/SteadyClock.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <limits>

namespace videoengine {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kHalfSecondNs = 500'000'000;
// Silence is written from one zero buffer of at most this many frames.
constexpr std::uint64_t kSilenceChunkFrames = 4096;
constexpr std::uint64_t kNoBudget = std::numeric_limits<std::uint64_t>::max();

// ns * rate / 10^9 with rounding added by the caller; wide so that long
// distances cannot overflow.
std::int64_t scaledFrames(std::int64_t ns, std::int64_t rate, std::int64_t roundingNs)
{
    const __int128 frames = (static_cast<__int128>(ns) * rate + roundingNs) / kSecondNs;
    return static_cast<std::int64_t>(
        std::clamp<__int128>(frames, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
}

} // namespace

void VideoSource::setUpAudio(const VideoSourceConfig &config)
{
    m_rings.reset(config.audioRings);
    const bool ringsGiven = !m_rings.rings().empty();
    const codec::StreamInfo &audio = m_demuxer.audioStream();
    m_hasAudioStream = audio.index >= 0;
    if (ringsGiven && m_rings.channels() != config.channels) {
        setLastError("audio rings do not match the configured channel count");
        m_rings.reset({});
    }
    const bool wanted = !m_rings.rings().empty() || (!ringsGiven && config.decodeAudioWithoutRings);
    if (!wanted || !m_hasAudioStream || config.sampleRate < 1)
        return;
    AVFormatContext *context = m_demuxer.formatContext();
    if (!m_audioDecoder.open(context, audio, config.sampleRate, config.channels)) {
        setLastError(m_audioDecoder.lastError());
        m_rings.reset({});
        return;
    }
    m_audioStreamIndex = audio.index;
    const AVStream *stream = context->streams[audio.index];
    m_audioPackets.setTimeBase(stream->time_base.num, stream->time_base.den);
    m_audioStreamStart = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    m_silencePlanes.assign(static_cast<std::size_t>(std::max(config.channels, 1)), nullptr);
}

void VideoSource::attachAudioRings(const std::vector<rt::SpscRing *> &rings)
{
    if (!m_audioDecoder.isOpen() || !m_rings.rings().empty())
        return;
    m_rings.reset(rings);
    if (!m_rings.rings().empty() && m_rings.channels() == m_audioDecoder.outputChannels())
        return;
    if (!m_rings.rings().empty())
        setLastError("audio rings do not match the configured channel count");
    m_rings.reset({});
    m_audioDecoder.close();
    m_audioStreamIndex = -1;
    m_audioPackets.clear();
    publishAudioDepth();
}

void VideoSource::setAudioRunning(bool on, std::int64_t primeAtNs, std::int64_t untilNs)
{
    if (on) {
        const std::int64_t pendingStop = m_stopAtNs.exchange(-1, std::memory_order_acq_rel);
        if (pendingStop >= 0 && pendingStop >= untilNs && m_audioGateOpen.load(std::memory_order_acquire)) {
            // Still running towards a stop: it simply keeps running.
            m_muteUntilNs.store(0, std::memory_order_release);
            m_clearMuteRequested.store(true, std::memory_order_release);
            return;
        }
        m_muteUntilNs.store(std::max<std::int64_t>(untilNs, 0), std::memory_order_release);
        m_primeAtNs.store(primeAtNs, std::memory_order_release);
        m_audioGateOpen.store(true, std::memory_order_release);
        return;
    }
    if (untilNs >= 1) {
        m_stopAtNs.store(untilNs, std::memory_order_release);
        return;
    }
    m_stopAtNs.store(-1, std::memory_order_release);
    m_audioGateOpen.store(false, std::memory_order_release);
}

bool VideoSource::audioReady()
{
    if (!m_audioDecoder.isOpen() || m_rings.rings().empty())
        return false;
    if (m_clearMuteRequested.exchange(false, std::memory_order_acq_rel))
        m_audioDecoder.silenceFrames = 0;
    if (!m_audioGateOpen.load(std::memory_order_acquire) || audioPrimeInProgress()) {
        publishAudioCounters();
        return false;
    }

    std::uint64_t budget = kNoBudget;
    std::int64_t stopNs = m_stopAtNs.load(std::memory_order_acquire);
    if (stopNs >= 0) {
        const std::int64_t rate = m_audioDecoder.outputSampleRate();
        const std::int64_t distanceNs = stopNs - nextAudioStampNs();
        const __int128 scaled = static_cast<__int128>(distanceNs) * rate;
        if (m_started && rate >= 1 && scaled > 999'999) {
            budget = static_cast<std::uint64_t>(scaledFrames(distanceNs, rate, 999'000'000));
        } else {
            // The stop time is reached: the gate closes by itself, unless a
            // newer request replaced the stop meanwhile.
            if (m_stopAtNs.compare_exchange_strong(stopNs, -1, std::memory_order_acq_rel))
                m_audioGateOpen.store(false, std::memory_order_release);
            publishAudioCounters();
            return false;
        }
    }

    std::uint64_t before = m_audioDecoder.framesWritten();
    bool ok = m_audioDecoder.service(m_rings, budget);
    budget -= std::min(budget, m_audioDecoder.framesWritten() - before);
    if (ok)
        ok = pumpAudioQueue(budget);
    if (ok && m_demuxEnded && m_audioPackets.empty() && !m_audioFinishSent) {
        m_audioFinishSent = true;
        ok = m_audioDecoder.finish(m_rings, budget);
    }
    if (!ok) {
        setLastError(m_audioDecoder.lastError());
        return true;
    }
    publishAudioCounters();
    return false;
}

bool VideoSource::pumpAudioQueue(std::uint64_t &budget)
{
    while (m_audioDecoder.pendingFrames() == 0 && !m_audioPackets.empty() && budget > 0 && m_rings.writable() > 0) {
        AVPacket *packet = m_audioPackets.pop();
        publishAudioDepth();
        const std::uint64_t before = m_audioDecoder.framesWritten();
        const bool ok = m_audioDecoder.decode(packet, m_rings, budget);
        av_packet_free(&packet);
        budget -= std::min(budget, m_audioDecoder.framesWritten() - before);
        if (!ok)
            return false;
    }
    return true;
}

std::int64_t VideoSource::audioPacketNs(const AVPacket &packet) const
{
    const std::int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (stamp == AV_NOPTS_VALUE)
        return std::numeric_limits<std::int64_t>::min();
    return av_rescale_q(stamp - m_audioStreamStart,
                        AVRational{m_audioPackets.timeBaseNum(), m_audioPackets.timeBaseDen()},
                        AVRational{1, static_cast<int>(kSecondNs)});
}

std::int64_t VideoSource::nextAudioStampNs() const
{
    std::int64_t mediaNs = lastMediaNs();
    if (const AVPacket *front = m_audioPackets.front()) {
        const std::int64_t packetNs = audioPacketNs(*front);
        if (packetNs != std::numeric_limits<std::int64_t>::min())
            mediaNs = packetNs;
    }
    const std::int64_t rate = m_audioDecoder.outputSampleRate();
    if (rate > 0)
        mediaNs -= static_cast<std::int64_t>(m_audioDecoder.pendingFrames()) * kSecondNs / rate;
    mediaNs = std::max(mediaNs, m_segmentStartNs);
    return m_startClockNs + m_timelineOffsetNs + (mediaNs - m_segmentStartNs);
}

bool VideoSource::audioPrimeInProgress()
{
    const std::int64_t requestNs = m_primeAtNs.exchange(-1, std::memory_order_acq_rel);
    const bool aligning = requestNs >= 0 && m_started;
    if (aligning) {
        const std::int64_t rate = m_audioDecoder.outputSampleRate();
        if (rate < 1) {
            m_silenceFrames = 0;
            m_muteUntilNs.exchange(0, std::memory_order_acq_rel);
        } else {
            std::int64_t dueNs = nextAudioStampNs();
            // When a frame written now is heard.
            const std::int64_t heardNs =
                requestNs + static_cast<std::int64_t>(m_rings.readable()) * kSecondNs / rate;
            if (heardNs > dueNs) {
                m_audioDecoder.skipFrames = static_cast<std::uint64_t>(scaledFrames(heardNs - dueNs, rate, kHalfSecondNs));
                dueNs = heardNs;
            }
            const std::int64_t earlyNs = dueNs - heardNs;
            m_silenceFrames = scaledFrames(std::min(earlyNs, kSecondNs), rate, 0);
            const std::int64_t muteUntilNs = m_muteUntilNs.exchange(0, std::memory_order_acq_rel);
            if (muteUntilNs > dueNs) {
                const std::int64_t frames = earlyNs > kSecondNs
                                                ? scaledFrames(muteUntilNs - dueNs, rate, kHalfSecondNs)
                                                : scaledFrames(muteUntilNs - heardNs, rate, kHalfSecondNs) - m_silenceFrames;
                m_audioDecoder.silenceFrames = static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
            }
        }
    }

    if (m_silenceFrames > 0) {
        std::uint64_t remaining = std::min(static_cast<std::uint64_t>(m_silenceFrames), m_rings.writable());
        if (remaining > 0 && m_silence.size() < std::min(remaining, kSilenceChunkFrames))
            m_silence.assign(std::min(remaining, kSilenceChunkFrames), 0.0f);
        std::fill(m_silencePlanes.begin(), m_silencePlanes.end(), m_silence.data());
        while (remaining > 0) {
            const std::uint64_t chunk = std::min<std::uint64_t>(remaining, m_silence.size());
            const std::uint64_t written = m_rings.write(m_silencePlanes.data(), chunk);
            if (written == 0)
                break;
            m_silenceFrames -= static_cast<std::int64_t>(written);
            remaining -= written;
        }
    }
    return aligning || m_silenceFrames > 0;
}

void VideoSource::enforceAudioQueueBound()
{
    const std::int64_t rate = m_audioDecoder.outputSampleRate();
    const AVRational timeBase{m_audioPackets.timeBaseNum(), m_audioPackets.timeBaseDen()};
    while (m_audioPackets.seconds() > kAudioQueueSeconds) {
        AVPacket *packet = m_audioPackets.pop();
        if (packet->duration > 0 && rate > 0)
            m_discardedAudioFrames += static_cast<std::uint64_t>(
                av_rescale_q(packet->duration, timeBase, AVRational{1, static_cast<int>(rate)}));
        av_packet_free(&packet);
    }
    publishAudioDepth();
}

void VideoSource::pumpAudioTail()
{
    const std::uint64_t before = m_audioDecoder.framesWritten();
    if (!audioReady()) {
        if (audioTailDrained()) {
            m_done.store(true, std::memory_order_release);
            return;
        }
        const std::int64_t nowMs = steadyNowMs();
        if (m_audioDecoder.framesWritten() != before || m_tailStallSinceMs == 0) {
            m_tailStallSinceMs = nowMs;
            return;
        }
        if (nowMs - m_tailStallSinceMs < kTailGiveUpMs)
            return;
    }
    // The audio failed, or the rings stopped draining: what is left is dropped.
    m_audioPackets.clear();
    publishAudioDepth();
    m_done.store(true, std::memory_order_release);
}

bool VideoSource::audioTailDrained() const
{
    return !m_audioDecoder.isOpen() || m_rings.rings().empty() ||
           (m_audioPackets.empty() && m_audioDecoder.pendingFrames() == 0);
}

void VideoSource::resetAudioAtSeam(std::int64_t targetNs)
{
    m_audioPackets.clear();
    m_audioFinishSent = false;
    m_silenceFrames = 0;
    if (m_audioDecoder.isOpen()) {
        m_audioDecoder.flush();
        m_audioDecoder.discardBefore(targetNs);
    }
    m_audioFramesPending.store(0, std::memory_order_release);
    publishAudioDepth();
}

void VideoSource::publishAudioDepth()
{
    m_audioPacketsQueued.store(static_cast<std::int64_t>(m_audioPackets.size()), std::memory_order_release);
    m_audioQueueMs.store(static_cast<std::int64_t>(m_audioPackets.seconds() * 1000.0), std::memory_order_release);
}

void VideoSource::publishAudioCounters()
{
    m_audioFramesWritten.store(m_audioDecoder.framesWritten(), std::memory_order_release);
    m_audioFramesDropped.store(m_audioDecoder.framesDropped() + m_discardedAudioFrames, std::memory_order_release);
    m_audioFramesPending.store(m_audioDecoder.pendingFrames(), std::memory_order_release);
    m_audioDiscardedFrames.store(m_discardedAudioFrames, std::memory_order_release);
    publishAudioDepth();
}

std::int64_t VideoSource::steadyNowMs() const
{
    const std::int64_t nowNs = m_steadyNow ? m_steadyNow() : rt::steadyNowNs();
    return nowNs / 1'000'000;
}

} // namespace videoengine
