#include "engine/codec/Demuxer.h"

#include "engine/codec/HardwareOnlyCodecs.h"
#include "engine/rt/SteadyClock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>

namespace codec {
namespace {

constexpr AVRational kNanoseconds = {1, 1000000000};
constexpr std::int64_t kOneSecondNs = 1000000000;

// Local media may use the plain file protocol only: without this a "path"
// like "concat:a|b", "subfile:..." or a URL, or a playlist inside a file,
// would make FFmpeg open other files or the network on the caller's behalf.
constexpr const char *kLocalProtocols = "file";

std::int64_t deadlineAfter(std::int64_t ns)
{
    return ns > 0 ? rt::steadyNowNs() + ns : 0;
}

std::int64_t streamDurationNs(const AVFormatContext *context, const AVStream *stream)
{
    if (stream->duration >= 1)
        return av_rescale_q(stream->duration, stream->time_base, kNanoseconds);
    // A negative container duration is as unknown as a missing one.
    if (context->duration == AV_NOPTS_VALUE || context->duration < 0)
        return 0;
    return av_rescale_q(context->duration, AV_TIME_BASE_Q, kNanoseconds);
}

double streamFrameRate(const AVStream *stream)
{
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        if (rate.num >= 1 && rate.den >= 1)
            return static_cast<double>(rate.num) / static_cast<double>(rate.den);
    }
    return 0.0;
}

StreamInfo describeStream(const AVFormatContext *context, int index, StreamKind kind)
{
    const AVStream *stream = context->streams[index];
    const AVCodecParameters *parameters = stream->codecpar;
    StreamInfo info;
    info.index = index;
    info.kind = kind;
    info.durationNs = streamDurationNs(context, stream);
    const char *name = avcodec_get_name(parameters->codec_id);
    info.codecName = name ? name : "?";
    if (kind == StreamKind::Video) {
        info.width = parameters->width;
        info.height = parameters->height;
        info.frameRate = streamFrameRate(stream);
    }
    return info;
}

} // namespace

Demuxer::Demuxer() = default;

Demuxer::~Demuxer() { closeContext(); }

int Demuxer::interruptCallback(void *opaque)
{
    auto *self = static_cast<Demuxer *>(opaque);
    if (self->m_interrupt && self->m_interrupt()) {
        self->m_interrupted = true;
        return 1;
    }
    if (self->m_deadlineNs != 0 && rt::steadyNowNs() >= self->m_deadlineNs) {
        self->m_timedOut = true;
        return 1;
    }
    return 0;
}

void Demuxer::closeContext()
{
    if (m_context)
        avformat_close_input(&m_context);
    m_context = nullptr;
}

void Demuxer::close()
{
    closeContext();
    m_video = StreamInfo{};
    m_audio = StreamInfo{};
    m_atEnd = false;
    m_lastError.clear();
    m_interrupt = nullptr;
    m_deadlineNs = 0;
    m_readTimeoutNs = 0;
    m_timedOut = false;
    m_interrupted = false;
    m_live = false;
    m_everInterrupted = false;
    m_everTimedOut = false;
    m_lastRead = ReadOutcome::Packet;
    m_unconsumedOptions.clear();
}

bool Demuxer::open(const std::string &url) { return open(url, OpenOptions{}); }

bool Demuxer::open(const std::string &url, const OpenOptions &options)
{
    close();
    m_interrupt = options.interrupt;
    m_readTimeoutNs = options.readTimeoutNs;

    const AVInputFormat *format = nullptr;
    if (!options.formatName.empty()) {
        format = av_find_input_format(options.formatName.c_str());
        if (!format) {
            m_lastError = "no input format named " + options.formatName;
            return false;
        }
    }

    AVDictionary *dictionary = nullptr;
    for (const auto &[key, value] : options.options)
        av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    if (options.live) {
        av_dict_set(&dictionary, "fflags", "nobuffer", AV_DICT_DONT_OVERWRITE);
        av_dict_set(&dictionary, "probesize", "2000000", AV_DICT_DONT_OVERWRITE);
        av_dict_set(&dictionary, "analyzeduration", "1000000", AV_DICT_DONT_OVERWRITE);
    } else {
        // Set last and overwriting: no caller option widens local media's reach.
        av_dict_set(&dictionary, "protocol_whitelist", kLocalProtocols, 0);
    }

    AVFormatContext *context = avformat_alloc_context();
    if (!context) {
        av_dict_free(&dictionary);
        m_lastError = "avformat_alloc_context failed";
        return false;
    }
    context->interrupt_callback.callback = &Demuxer::interruptCallback;
    context->interrupt_callback.opaque = this;

    m_deadlineNs = deadlineAfter(options.openTimeoutNs);
    m_timedOut = false;
    m_interrupted = false;

    // On failure FFmpeg frees the context and nulls the pointer.
    int code = avformat_open_input(&context, url.c_str(), format, &dictionary);
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
        m_unconsumedOptions.emplace_back(entry->key);
    av_dict_free(&dictionary);

    if (code >= 0 && (m_timedOut || m_interrupted)) {
        avformat_close_input(&context);
        code = AVERROR_EXIT;
    }
    if (code < 0) {
        m_lastError = "avformat_open_input: " + failureReason(code);
        return false;
    }
    m_context = context;
    return discoverStreams(options.live);
}

bool Demuxer::discoverStreams(bool live)
{
    std::int64_t discoveryNs = m_readTimeoutNs;
    if (discoveryNs > 0 && live)
        discoveryNs += kOneSecondNs;
    m_deadlineNs = deadlineAfter(discoveryNs);
    m_timedOut = false;
    m_interrupted = false;

    detail::keepHardwareOnlyDecodersOutOfDiscovery(m_context);
    const int code = avformat_find_stream_info(m_context, nullptr);
    if (code < 0 || m_timedOut || m_interrupted) {
        const std::string reason = (m_timedOut && !m_interrupted) ? "timed out during stream discovery"
                                                                  : failureReason(code);
        m_lastError = "avformat_find_stream_info: " + reason;
        closeContext();
        return false;
    }

    detail::fillHardwareOnlyStreamFormats(m_context);
    m_everInterrupted = m_interrupted;
    m_everTimedOut = m_timedOut;
    m_live = live;

    const int video = av_find_best_stream(m_context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0)
        m_video = describeStream(m_context, video, StreamKind::Video);
    const int audio = av_find_best_stream(m_context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0)
        m_audio = describeStream(m_context, audio, StreamKind::Audio);

    if (live) {
        m_video.durationNs = 0;
        m_audio.durationNs = 0;
    }
    return true;
}

bool Demuxer::readPacket(AVPacket *packet)
{
    av_packet_unref(packet);
    if (!m_context) {
        m_lastError = "readPacket before a successful open";
        m_lastRead = ReadOutcome::Error;
        return false;
    }

    m_deadlineNs = deadlineAfter(m_readTimeoutNs);
    m_timedOut = false;
    m_interrupted = false;
    const int code = av_read_frame(m_context, packet);
    m_everInterrupted = m_everInterrupted || m_interrupted;
    m_everTimedOut = m_everTimedOut || m_timedOut;

    // An input abandoned earlier keeps answering "exit" without polling the
    // callback again; the earlier cause explains it.
    if (code == AVERROR_EXIT && !m_interrupted && !m_timedOut) {
        m_interrupted = m_everInterrupted;
        m_timedOut = m_everTimedOut;
    }

    if (code >= 0) {
        m_lastRead = ReadOutcome::Packet;
        return true;
    }
    if (m_interrupted) {
        m_lastRead = ReadOutcome::Interrupted;
        m_lastError = "av_read_frame: interrupted";
    } else if (m_timedOut) {
        m_lastRead = ReadOutcome::TimedOut;
        m_lastError = "av_read_frame: timed out, no data for " +
                      std::to_string(m_readTimeoutNs / 1000000) + " ms";
    } else if (code == AVERROR_EOF) {
        m_lastRead = ReadOutcome::EndOfInput;
        m_atEnd = true;
    } else {
        m_lastRead = ReadOutcome::Error;
        m_lastError = "av_read_frame: " + errString(code);
    }
    return false;
}

bool Demuxer::seek(std::int64_t ns)
{
    // Cover art in a music file is chosen as its "video", but it is one
    // picture without a timeline: FFmpeg refuses to seek on it, so such a
    // file seeks on its sound.
    const bool seekableVideo = m_video.index >= 0 && m_context &&
                               !(m_context->streams[m_video.index]->disposition & AV_DISPOSITION_ATTACHED_PIC);
    return seek(ns, seekableVideo ? m_video.index : m_audio.index);
}

bool Demuxer::seek(std::int64_t ns, std::int32_t streamIndex)
{
    if (!m_context) {
        m_lastError = "seek before a successful open";
        return false;
    }
    if (m_live) {
        m_lastError = "seek on a live stream";
        return false;
    }

    const std::int64_t timeNs = std::max<std::int64_t>(ns, 0);
    int index = -1;
    std::int64_t target = 0;
    if (streamIndex >= 0 && static_cast<unsigned>(streamIndex) < m_context->nb_streams) {
        const AVStream *stream = m_context->streams[streamIndex];
        const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        index = streamIndex;
        target = start + av_rescale_q(timeNs, kNanoseconds, stream->time_base);
    } else {
        target = av_rescale_q(timeNs, kNanoseconds, AV_TIME_BASE_Q);
    }

    const int code = av_seek_frame(m_context, index, target, AVSEEK_FLAG_BACKWARD);
    if (code < 0) {
        m_lastError = "av_seek_frame: " + errString(code);
        return false;
    }
    m_atEnd = false;
    return true;
}

void Demuxer::armDeadline(std::int64_t ns)
{
    m_deadlineNs = deadlineAfter(ns);
    m_timedOut = false;
    m_interrupted = false;
}

bool Demuxer::sawHit() const { return m_timedOut || m_interrupted; }

std::string Demuxer::failureReason(int code) const
{
    if (m_interrupted)
        return "interrupted";
    if (m_timedOut)
        return "timed out";
    return errString(code);
}

std::int64_t Demuxer::durationNs() const { return std::max(m_video.durationNs, m_audio.durationNs); }

} // namespace codec
