#include "engine/codec/AudioStreamDecoder.h"

#include "engine/codec/StreamInfo.h"
#include "engine/rt/RingFanout.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>
#include <limits>

namespace codec {
namespace {

constexpr AVRational kNanoseconds{1, 1'000'000'000};

// Decoders of these codecs report no start-up delay, yet their first frames
// after a flush are warm-up: the MP3 bit reservoir and both codecs' overlapped
// transforms need earlier frames. Opus needs its documented pre-roll.
constexpr std::int64_t kWarmUpCodecFrames = 2;
constexpr std::int64_t kMp3FrameSamples = 1152;
constexpr std::int64_t kAacFrameSamples = 1024;
constexpr std::int64_t kOpusPreRollNs = 80'000'000;

// The longest stretch of silence put in place of one damaged packet.
constexpr std::int64_t kMaxGapSeconds = 2;

// A duration in `timeBase` in ns; saturating, so that a damaged duration
// counts as very long rather than negative.
std::int64_t durationNs(std::int64_t duration, AVRational timeBase)
{
    if (duration <= 0)
        return 0;
    const std::int64_t ns = av_rescale_q_rnd(duration, timeBase, kNanoseconds,
                                             static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    return ns < 0 ? std::numeric_limits<std::int64_t>::max() : ns;
}

} // namespace

AudioStreamDecoder::AudioStreamDecoder() = default;

AudioStreamDecoder::~AudioStreamDecoder()
{
    close();
}

bool AudioStreamDecoder::open(AVFormatContext *formatContext, const StreamInfo &stream, std::int32_t sampleRate,
                              std::int32_t channels)
{
    close();
    m_lastError.clear();

    const auto fail = [this](std::string text) {
        close();
        m_lastError = std::move(text);
        return false;
    };

    if (!formatContext)
        return fail("no format context");
    if (stream.kind != StreamKind::Audio || stream.index < 0)
        return fail("stream is not audio");
    if (sampleRate < 1 || channels < 1)
        return fail("invalid output format");
    if (static_cast<unsigned>(stream.index) >= formatContext->nb_streams)
        return fail("stream index out of range");

    AVStream *avStream = formatContext->streams[stream.index];
    const AVCodec *decoder = avcodec_find_decoder(avStream->codecpar->codec_id);
    if (!decoder)
        return fail("no decoder for audio stream");
    m_codecContext = avcodec_alloc_context3(decoder);
    if (!m_codecContext)
        return fail("out of memory allocating audio codec context");

    int code = avcodec_parameters_to_context(m_codecContext, avStream->codecpar);
    if (code < 0)
        return fail("avcodec_parameters_to_context: " + errString(code));
    // Without the packet time base the decoder cannot move timestamps past
    // the samples it skips at the start (encoder delay), and complains.
    m_codecContext->pkt_timebase = avStream->time_base;
    code = avcodec_open2(m_codecContext, decoder, nullptr);
    if (code < 0)
        return fail("avcodec_open2: " + errString(code));

    if (!m_resampler.configure(m_codecContext->ch_layout, m_codecContext->sample_fmt, m_codecContext->sample_rate,
                               channels, sampleRate, false))
        return fail(m_resampler.lastError());

    m_frame = av_frame_alloc();
    if (!m_frame)
        return fail("out of memory allocating an audio frame");

    m_formatContext = formatContext;
    m_streamIndex = stream.index;
    m_outRate = sampleRate;
    m_outChannels = channels;
    m_backlog.assign(static_cast<std::size_t>(channels), {});
    m_writePlanes.assign(static_cast<std::size_t>(channels), nullptr);
    m_backlogFrames = 0;
    m_backlogRead = 0;
    m_framesWritten = 0;
    m_framesDropped = 0;
    m_decoderName = decoder->name ? decoder->name : "?";
    m_inputRate = m_codecContext->sample_rate;
    const char *formatName = av_get_sample_fmt_name(m_codecContext->sample_fmt);
    m_sampleFormatName = formatName ? formatName : "?";
    m_open = true;
    return true;
}

bool AudioStreamDecoder::decode(const AVPacket *packet, rt::RingFanout &fanout, std::uint64_t maxFrames)
{
    if (!m_open)
        return true;
    if (!packet) {
        m_lastError = "null packet";
        return false;
    }
    if (packet->stream_index != m_streamIndex) {
        m_lastError = "packet is not from this audio stream";
        return false;
    }
    if (!fits(fanout))
        return false;

    // A packet the codec refuses as damaged is stepped over; its duration
    // is filled once, however many of its refusals follow.
    bool filled = false;
    int code = avcodec_send_packet(m_codecContext, packet);
    if (code == AVERROR(EAGAIN)) {
        // What the codec still holds belongs to earlier packets.
        bool earlierFilled = false;
        if (!receiveAll(nullptr, earlierFilled))
            return false;
        const std::uint64_t written = writeBacklog(fanout, maxFrames);
        code = avcodec_send_packet(m_codecContext, packet);
        if (code < 0 && !stepOver(code, packet, filled)) {
            m_lastError = "audio decoder refused a packet after draining";
            return false;
        }
        maxFrames -= written;
    } else if (code < 0 && !stepOver(code, packet, filled)) {
        m_lastError = "audio decoder refused a packet";
        return false;
    }
    if (code >= 0)
        m_damage.taken(durationNs(gapDuration(packet), streamTimeBase()));

    if (!receiveAll(packet, filled))
        return false;
    writeBacklog(fanout, maxFrames);
    return true;
}

bool AudioStreamDecoder::service(rt::RingFanout &fanout, std::uint64_t maxFrames)
{
    if (!m_open)
        return true;
    if (!fits(fanout))
        return false;
    const std::uint64_t written = writeBacklog(fanout, maxFrames);
    bool filled = false;
    if (!receiveAll(nullptr, filled))
        return false;
    writeBacklog(fanout, maxFrames - written);
    return true;
}

bool AudioStreamDecoder::finish(rt::RingFanout &fanout, std::uint64_t maxFrames)
{
    if (!m_open)
        return true;
    if (!fits(fanout))
        return false;

    avcodec_send_packet(m_codecContext, nullptr);
    bool filled = false;
    if (!receiveAll(nullptr, filled))
        return false;
    // The resampler's own tail: what its filter still holds.
    if (!convertIntoBacklog(nullptr))
        return false;
    writeBacklog(fanout, maxFrames);
    avcodec_flush_buffers(m_codecContext);
    return true;
}

void AudioStreamDecoder::flush()
{
    if (m_codecContext)
        avcodec_flush_buffers(m_codecContext);
    m_resampler.resetHistory();
    skipFrames = 0;
    m_discarding = false;
    m_damage.restart();
    emptyBacklog();
}

void AudioStreamDecoder::discardBefore(std::int64_t ns)
{
    if (!m_open || !m_formatContext || m_streamIndex < 0
        || static_cast<unsigned>(m_streamIndex) >= m_formatContext->nb_streams)
        return;
    const AVStream *stream = m_formatContext->streams[m_streamIndex];
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    m_discardPoint = start + av_rescale_q(std::max<std::int64_t>(ns, 0), kNanoseconds, stream->time_base);
    m_discarding = true;
}

std::int64_t AudioStreamDecoder::seekBackoffNs() const
{
    if (!m_open || !m_codecContext)
        return 0;

    const AVCodecID id = m_codecContext->codec_id;
    const int rate = m_codecContext->sample_rate;
    std::int64_t backoffNs = 0;
    if (rate > 0) {
        std::int64_t samples = std::max(m_codecContext->delay, 0);
        if (id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_AAC) {
            std::int64_t frameSamples = m_codecContext->frame_size;
            if (frameSamples <= 0)
                frameSamples = id == AV_CODEC_ID_MP3 ? kMp3FrameSamples : kAacFrameSamples;
            samples = std::max(samples, kWarmUpCodecFrames * frameSamples);
        }
        backoffNs = av_rescale(samples, 1'000'000'000, rate);
    }
    if (id == AV_CODEC_ID_OPUS)
        backoffNs = std::max(backoffNs, kOpusPreRollNs);
    return backoffNs;
}

void AudioStreamDecoder::dropPending()
{
    const std::uint64_t pending = pendingFrames();
    const std::uint64_t skipped = std::min(skipFrames, pending);
    skipFrames -= skipped;
    const std::uint64_t rest = pending - skipped;
    silenceFrames -= std::min(silenceFrames, rest);
    m_framesDropped += pending;
    emptyBacklog();
}

bool AudioStreamDecoder::fits(const rt::RingFanout &fanout)
{
    if (fanout.rings().empty() || fanout.channels() == m_outChannels)
        return true;
    m_lastError = "audio rings do not share the decoder's output channel count";
    return false;
}

bool AudioStreamDecoder::receiveIntoBacklog()
{
    bool filled = false;
    return receiveAll(nullptr, filled);
}

void AudioStreamDecoder::close()
{
    avcodec_free_context(&m_codecContext);
    av_frame_free(&m_frame);
    m_resampler.close();
    m_formatContext = nullptr;
    m_streamIndex = -1;
    m_outRate = 0;
    m_outChannels = 0;
    m_open = false;
    m_backlog.clear();
    m_writePlanes.clear();
    m_backlogFrames = 0;
    m_backlogRead = 0;
    m_framesWritten = 0;
    m_framesDropped = 0;
    m_discarding = false;
    silenceFrames = 0;
    skipFrames = 0;
    m_discardPoint = 0;
    m_damage.clear();
    m_framesFilled = 0;
    m_inputRate = 0;
    m_sampleFormatName.clear();
    m_lastError.clear();
    m_decoderName.clear();
}

bool AudioStreamDecoder::receiveAll(const AVPacket *packet, bool &filled)
{
    for (;;) {
        const int code = avcodec_receive_frame(m_codecContext, m_frame);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0) {
            // Each refusal consumed input, so this loop ends; damage that
            // does not end fails it.
            if (stepOver(code, packet, filled))
                continue;
            m_lastError = "audio decode failed";
            return false;
        }
        m_damage.frameProduced();
        if (!takeFrame())
            return false;
    }
}

bool AudioStreamDecoder::stepOver(int code, const AVPacket *packet, bool &filled)
{
    if (!isDecodeDamage(code, m_codecContext))
        return false;
    const std::int64_t duration = gapDuration(packet);
    if (!m_damage.refused(durationNs(duration, streamTimeBase())))
        return false;
    if (!packet || !filled) {
        fillGap(packet ? (packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts) : AV_NOPTS_VALUE, duration);
        filled = true;
    }
    return true;
}

std::int64_t AudioStreamDecoder::gapDuration(const AVPacket *packet) const
{
    if (packet && packet->duration > 0)
        return packet->duration;
    const int frameSize = m_codecContext ? m_codecContext->frame_size : 0;
    if (frameSize > 0 && m_inputRate > 0)
        return av_rescale_q(frameSize, AVRational{1, m_inputRate}, streamTimeBase());
    return 0;
}

void AudioStreamDecoder::fillGap(std::int64_t pts, std::int64_t duration)
{
    if (duration <= 0)
        return;
    if (m_discarding) {
        // Before a sample-exact start only the part from the start on is
        // heard; where a packet without a time lies is not known.
        std::int64_t end = 0;
        if (pts == AV_NOPTS_VALUE || __builtin_add_overflow(pts, duration, &end) || m_discardPoint >= end)
            return;
        if (m_discardPoint > pts)
            duration = end - m_discardPoint;
        m_discarding = false;
    }
    const std::int64_t frames = av_rescale_q(duration, streamTimeBase(), AVRational{1, m_outRate});
    // A damaged duration must not write minutes of silence.
    if (frames <= 0 || frames > kMaxGapSeconds * m_outRate)
        return;

    if (m_backlogRead >= m_backlogFrames)
        emptyBacklog();
    for (auto &channel : m_backlog)
        channel.insert(channel.end(), static_cast<std::size_t>(frames), 0.0f);
    m_backlogFrames += static_cast<std::uint64_t>(frames);
    m_framesFilled += static_cast<std::uint64_t>(frames);
}

AVRational AudioStreamDecoder::streamTimeBase() const
{
    return m_formatContext->streams[m_streamIndex]->time_base;
}

bool AudioStreamDecoder::takeFrame()
{
    bool ok = true;
    if (!m_discarding || passesDiscard())
        ok = convertIntoBacklog(m_frame);
    av_frame_unref(m_frame);
    return ok;
}

bool AudioStreamDecoder::passesDiscard()
{
    AVFrame *frame = m_frame;
    const std::int64_t time = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    // The frame's own rate: a stream may change rate mid-way, and the cut
    // is counted in the samples of this frame.
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : m_inputRate;
    if (time == AV_NOPTS_VALUE || rate <= 0) {
        m_discarding = false;
        return true;
    }

    const AVRational timeBase = m_formatContext->streams[m_streamIndex]->time_base;
    const AVRational sampleBase{1, rate};
    const std::int64_t end = time + av_rescale_q(frame->nb_samples, sampleBase, timeBase);
    if (m_discardPoint >= end)
        return false;

    const std::int64_t cut =
        std::clamp<std::int64_t>(av_rescale_q(m_discardPoint - time, timeBase, sampleBase), 0, frame->nb_samples);
    if (cut > 0) {
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const int bytesPerSample = av_get_bytes_per_sample(format);
        const int channels = frame->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        const int planes = planar ? channels : 1;
        const std::int64_t step = cut * bytesPerSample * (planar ? 1 : channels);
        // extended_data is what the conversion reads; data mirrors its
        // first entries and must stay consistent when they are distinct.
        for (int p = 0; p < planes; ++p) {
            frame->extended_data[p] += step;
            if (frame->extended_data != frame->data && p < AV_NUM_DATA_POINTERS)
                frame->data[p] += step;
        }
        frame->nb_samples -= static_cast<int>(cut);
    }
    m_discarding = false;
    return true;
}

bool AudioStreamDecoder::convertIntoBacklog(const AVFrame *frame)
{
    const int inFrames = frame ? frame->nb_samples : 0;
    const int room = m_resampler.maxOutputFrames(inFrames);
    if (room <= 0)
        return true;
    const int converted = m_resampler.convert(frame, room);
    if (converted < 0) {
        // The stream changed form and the resampler could not follow: the
        // rest of the stream would come out as nothing.
        m_lastError = m_resampler.lastError();
        return false;
    }
    if (converted == 0)
        return true;

    if (m_backlogRead >= m_backlogFrames)
        emptyBacklog();
    float *const *planes = m_resampler.planes();
    for (std::size_t c = 0; c < m_backlog.size(); ++c)
        m_backlog[c].insert(m_backlog[c].end(), planes[c], planes[c] + converted);
    m_backlogFrames += static_cast<std::uint64_t>(converted);
    return true;
}

std::uint64_t AudioStreamDecoder::writeBacklog(rt::RingFanout &fanout, std::uint64_t maxFrames)
{
    const std::uint64_t skipped = std::min(skipFrames, pendingFrames());
    m_backlogRead += skipped;
    skipFrames -= skipped;
    if (m_backlogRead >= m_backlogFrames)
        emptyBacklog();

    const std::uint64_t count = std::min(maxFrames, pendingFrames());
    if (count == 0)
        return 0;

    for (std::size_t c = 0; c < m_backlog.size(); ++c)
        m_writePlanes[c] = m_backlog[c].data() + m_backlogRead;
    const std::uint64_t silenced = std::min(silenceFrames, count);
    for (std::size_t c = 0; c < m_backlog.size(); ++c)
        std::fill_n(m_backlog[c].data() + m_backlogRead, silenced, 0.0f);

    const std::uint64_t written = fanout.write(m_writePlanes.data(), count);
    silenceFrames -= std::min(silenced, written);
    m_backlogRead += written;
    m_framesWritten += written;
    if (m_backlogRead >= m_backlogFrames)
        emptyBacklog();
    return written;
}

void AudioStreamDecoder::emptyBacklog()
{
    for (auto &channel : m_backlog)
        channel.clear();
    m_backlogFrames = 0;
    m_backlogRead = 0;
}

} // namespace codec
