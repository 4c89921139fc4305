#include "engine/codec/VideoDecoder.h"

#include "engine/codec/ChooseOfferedFormat.h"
#include "engine/codec/DecodePaths.h"
#include "engine/codec/HardwareHooks.h"
#include "engine/codec/HardwareOnlyCodecs.h"
#include "engine/codec/StreamInfo.h"
#include "engine/codec/VideoFrameRef.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <limits>
#include <optional>
#include <utility>

namespace codec {
namespace {

static_assert(sizeof(AVPixelFormat) == sizeof(int), "pixel formats travel as int");

constexpr AVRational kNanoseconds = {1, 1000000000};
constexpr AVRational kMicroseconds = {1, 1000000};
constexpr int kMaxDecodeThreads = 4;

// The codecs worth trying in hardware at all.
bool onHardwareAllowList(int codecId)
{
    switch (codecId) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
        return true;
    default:
        return false;
    }
}

bool validTimeBase(std::int32_t num, std::int32_t den)
{
    return num > 0 && den > 0;
}

// A stream time to ns; 0 when the value cannot be represented (FFmpeg
// answers INT64_MIN on overflow), so a hostile timestamp never goes negative.
std::int64_t toNs(std::int64_t value, std::int32_t num, std::int32_t den)
{
    if (!validTimeBase(num, den))
        return 0;
    const std::int64_t ns = av_rescale_q(value, AVRational{num, den}, kNanoseconds);
    return ns < 0 ? 0 : ns;
}

std::string upperCase(const char *text)
{
    std::string result = text ? text : "";
    for (char &c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

AVPixelFormat getFormatTrampoline(AVCodecContext *context, const AVPixelFormat *offered)
{
    return static_cast<AVPixelFormat>(VideoDecoder::getFormat(context, reinterpret_cast<const int *>(offered)));
}

} // namespace

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder()
{
    close();
}

bool VideoDecoder::fail(std::string text)
{
    m_lastError = std::move(text);
    return false;
}

bool VideoDecoder::open(AVFormatContext *formatContext, const StreamInfo &stream, HardwarePreference preference,
                        bool lowDelay)
{
    close();
    if (!formatContext)
        return fail("open with a null format context");
    const std::string index = std::to_string(stream.index);
    if (stream.index < 0 || static_cast<unsigned>(stream.index) >= formatContext->nb_streams)
        return fail("stream index " + index + " is not in this container");
    const AVStream *avStream = formatContext->streams[stream.index];
    // The container's own word counts too: a stale or mistaken StreamInfo
    // must not open an audio decoder whose frames would pass as pictures.
    if (stream.kind != StreamKind::Video || avStream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return fail("stream " + index + " is not a video stream");
    const AVCodec *codec = avcodec_find_decoder(avStream->codecpar->codec_id);
    if (!codec)
        return fail(std::string("no decoder for ") + avcodec_get_name(avStream->codecpar->codec_id));

    if (!openCodec(codec, avStream->codecpar, 0, 0, preference, lowDelay))
        return false;

    m_timeBaseNum = avStream->time_base.num;
    m_timeBaseDen = avStream->time_base.den;
    m_codecContext->pkt_timebase = avStream->time_base;
    m_startTime = avStream->start_time == AV_NOPTS_VALUE ? 0 : avStream->start_time;
    const AVRational rate = avStream->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        m_nominalFrameDurationNs = av_rescale_q(1, AVRational{rate.den, rate.num}, kNanoseconds);
    return true;
}

bool VideoDecoder::openElementary(const ElementaryStreamInfo &info, HardwarePreference preference)
{
    close();
    const AVCodec *codec = avcodec_find_decoder_by_name(info.decoderName.c_str());
    if (!codec)
        return fail("no decoder named " + info.decoderName);
    const auto clampSize = [](std::uint32_t value) {
        return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX));
    };
    if (!openCodec(codec, nullptr, clampSize(info.codedWidth), clampSize(info.codedHeight), preference, true))
        return false;
    m_timeBaseNum = kMicroseconds.num;
    m_timeBaseDen = kMicroseconds.den;
    m_codecContext->pkt_timebase = kMicroseconds;
    m_startTime = 0;
    m_nominalFrameDurationNs = 0;
    return true;
}

bool VideoDecoder::openCodec(const AVCodec *codec, const AVCodecParameters *parameters, int width, int height,
                             HardwarePreference preference, bool lowDelay)
{
    m_codecContext = avcodec_alloc_context3(codec);
    if (!m_codecContext)
        return fail("avcodec_alloc_context3 failed");
    if (parameters) {
        const int code = avcodec_parameters_to_context(m_codecContext, parameters);
        if (code < 0) {
            avcodec_free_context(&m_codecContext);
            return fail("avcodec_parameters_to_context: " + errString(code));
        }
    } else {
        m_codecContext->width = width;
        m_codecContext->height = height;
    }

    if (lowDelay) {
        m_codecContext->thread_count = 1;
        m_codecContext->flags |= AV_CODEC_FLAG_LOW_DELAY;
    } else {
        m_codecContext->thread_count = std::clamp(av_cpu_count(), 1, kMaxDecodeThreads);
    }
    m_codecId = codec->id;

    const AVPixFmtDescriptor *descriptor =
        parameters ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format)) : nullptr;
    m_tenBit = descriptor && descriptor->comp[0].depth > 8;
    m_hardwareFormatChosen = false;

    if (preference == HardwarePreference::Software) {
        m_softwareReason = PlaybackReason::SoftwareRequested;
    } else if (!onHardwareAllowList(m_codecId)) {
        m_softwareReason = PlaybackReason::CodecNotAllowListed;
    } else {
        m_softwareReason = PlaybackReason::None;
        detail::ensureDecodePathsProbed();
        const std::optional<DecodePath> recorded = decodePathFor(m_codecId, m_tenBit);
        if (recorded == DecodePath::Software) {
            m_softwareReason = PlaybackReason::DecodePathSoftware;
            detail::logDecodePath(m_codecId, m_tenBit, DecodePath::Software, false, std::string());
        } else if (recorded != DecodePath::D3d11va) {
            tryHardware(codec, recorded.has_value());
        }
    }

    if (codecNeedsHardware(m_codecId) && m_hardwarePixelFormat < 0) {
        const std::int32_t codecId = m_codecId;
        const PlaybackReason reason =
            m_softwareReason == PlaybackReason::None ? PlaybackReason::NoHardwareDevice : m_softwareReason;
        freeCodec();
        resetHardwareState();
        refuseWithoutHardware(codecId, reason);
        return false;
    }

    int code = avcodec_open2(m_codecContext, codec, nullptr);
    if (code < 0) {
        freeCodec();
        resetHardwareState();
        return fail("avcodec_open2: " + errString(code));
    }
    m_frame = av_frame_alloc();
    if (!m_frame) {
        freeCodec();
        resetHardwareState();
        return fail("av_frame_alloc failed");
    }
    m_decoderName = codec->name ? codec->name : "";
    return true;
}

void VideoDecoder::tryHardware(const AVCodec *codec, bool recorded)
{
    const auto deviceType = static_cast<AVHWDeviceType>(platformHardwareDeviceType());
    int pixelFormat = -1;
    for (int i = 0;; ++i) {
        const AVCodecHWConfig *config = avcodec_get_hw_config(codec, i);
        if (!config)
            break;
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) && config->device_type == deviceType) {
            pixelFormat = config->pix_fmt;
            break;
        }
    }
    if (pixelFormat < 0) {
        m_softwareReason = PlaybackReason::NoHardwareDecoder;
        if (recorded)
            detail::logDecodePath(m_codecId, m_tenBit, DecodePath::Software, false,
                                  std::string("no hardware decoder for ") + (codec->name ? codec->name : ""));
        return;
    }

    AVBufferRef *device = createPlatformHardwareDevice();
    AVBufferRef *contextDevice = device ? av_buffer_ref(device) : nullptr;
    if (!contextDevice) {
        av_buffer_unref(&device);
        m_softwareReason = PlaybackReason::NoHardwareDevice;
        if (recorded)
            detail::logDecodePath(m_codecId, m_tenBit, DecodePath::Software, false, "no hardware device");
        return;
    }
    m_hardwareDevice = device;
    m_hardwarePixelFormat = pixelFormat;
    const char *typeName = av_hwdevice_get_type_name(deviceType);
    m_hardwareAcceleratorName = typeName ? typeName : "";
    m_codecContext->hw_device_ctx = contextDevice;
    m_codecContext->opaque = this;
    m_codecContext->get_format = &getFormatTrampoline;
    m_hardwareState.store(kStateHardwareOpen, std::memory_order_release);
    if (recorded)
        detail::logDecodePath(m_codecId, m_tenBit, DecodePath::Native, false, std::string());
}

int VideoDecoder::getFormat(AVCodecContext *context, const int *offered)
{
    if (!context)
        return detail::chooseOfferedFormat(-1, offered);
    auto *decoder = static_cast<VideoDecoder *>(context->opaque);
    const int hardwareFormat = decoder ? decoder->m_hardwarePixelFormat : -1;
    bool hardwareOffered = false;
    for (const int *format = offered; hardwareFormat >= 0 && format && *format != -1; ++format)
        hardwareOffered = hardwareOffered || *format == hardwareFormat;

    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(context->sw_pix_fmt);
    bool tenBit = decoder ? decoder->m_tenBit : false;
    if (descriptor) {
        tenBit = descriptor->comp[0].depth > 8;
        if (decoder)
            decoder->m_tenBit = tenBit;
    }
    const bool is420 = !descriptor || (descriptor->log2_chroma_w == 1 && descriptor->log2_chroma_h == 1 &&
                                       !(descriptor->flags & AV_PIX_FMT_FLAG_RGB));
    const bool evenSize = context->coded_width % 2 == 0 && context->coded_height % 2 == 0;

    if (hardwareOffered &&
        detail::hardwareDecodeSizeSupported(context->codec_id, tenBit, context->coded_width, context->coded_height)) {
        decoder->m_hardwareFormatChosen = true;
        decoder->m_softwareReason = PlaybackReason::None;
        decoder->m_refusalReason = PlaybackReason::None;
        return hardwareFormat;
    }

    if (decoder && hardwareFormat >= 0) {
        if (hardwareOffered)
            decoder->m_softwareReason = !evenSize ? PlaybackReason::OddSize
                                        : is420   ? PlaybackReason::SizeRefused
                                                  : PlaybackReason::NoHardwareProfile;
        else if (decoder->m_hardwareFormatChosen && evenSize && is420)
            decoder->m_softwareReason = PlaybackReason::HardwareSetupFailed;
        else if (decoder->m_hardwareFormatChosen && !evenSize)
            decoder->m_softwareReason = PlaybackReason::OddSize;
        else
            decoder->m_softwareReason = PlaybackReason::NoHardwareProfile;
    }
    if (decoder)
        return decoder->softwareFormatOrRefusal(offered);
    return detail::chooseOfferedFormat(-1, offered);
}

int VideoDecoder::softwareFormatOrRefusal(const int *offered)
{
    if (codecNeedsHardware(m_codecId)) {
        m_refusalReason =
            m_softwareReason == PlaybackReason::None ? PlaybackReason::HardwareSetupFailed : m_softwareReason;
        return AV_PIX_FMT_NONE;
    }
    return detail::chooseOfferedFormat(-1, offered);
}

void VideoDecoder::refuseWithoutHardware(std::int32_t codecId, PlaybackReason reason)
{
    m_refusalReason = reason;
    m_lastError = upperCase(avcodec_get_name(static_cast<AVCodecID>(codecId))) + " needs hardware decode: " +
                  detail::reasonSentence(reason);
}

std::string VideoDecoder::refusalSentence() const
{
    return upperCase(avcodec_get_name(static_cast<AVCodecID>(m_codecId))) + " needs hardware decode: " +
           detail::reasonSentence(m_refusalReason);
}

std::string VideoDecoder::decodeError(const std::string &text) const
{
    if (m_refusalReason == PlaybackReason::None)
        return text;
    return refusalSentence() + " (" + text + ")";
}

void VideoDecoder::resetHardwareState()
{
    av_buffer_unref(&m_hardwareDevice);
    m_hardwarePixelFormat = -1;
    m_hardwareAcceleratorName.clear();
    m_hardwareState.store(kStateSoftware, std::memory_order_release);
    m_codecId = 0;
    m_tenBit = false;
    m_hardwareFormatChosen = false;
    m_softwareReason = PlaybackReason::None;
    m_readbackReason = PlaybackReason::None;
    m_refusalReason = PlaybackReason::None;
}

void VideoDecoder::freeCodec()
{
    avcodec_free_context(&m_codecContext);
    av_buffer_unref(&m_hardwareDevice);
}

bool VideoDecoder::holdPacket(const AVPacket *packet)
{
    AVPacket *held = av_packet_alloc();
    if (!held)
        return fail("av_packet_alloc failed holding a packet the decoder could not take");
    const int code = av_packet_ref(held, packet);
    if (code < 0) {
        av_packet_free(&held);
        return fail("av_packet_ref: " + errString(code));
    }
    m_heldPackets.push_back(held);
    return true;
}

bool VideoDecoder::offerHeldPackets()
{
    while (!m_heldPackets.empty()) {
        AVPacket *front = m_heldPackets.front();
        const int code = avcodec_send_packet(m_codecContext, front);
        if (code == AVERROR(EAGAIN))
            return true;
        // A damaged packet is dropped like a taken one; damage that does not
        // end leaves it at the front, and the failure repeats until a flush.
        if (code < 0 && !stepOver(code, front))
            return fail(decodeError("avcodec_send_packet (held packet): " + errString(code)));
        if (code >= 0)
            m_damage.taken(packetDurationNs(front));
        av_packet_free(&m_heldPackets.front());
        m_heldPackets.pop_front();
    }
    return true;
}

void VideoDecoder::dropHeldPackets()
{
    for (AVPacket *&packet : m_heldPackets)
        av_packet_free(&packet);
    m_heldPackets.clear();
}

bool VideoDecoder::stepOver(int code, const AVPacket *packet)
{
    // After a hardware-only refusal the codec fails on purpose; that is
    // reported at once, not stepped over.
    if (m_refusalReason != PlaybackReason::None)
        return false;
    return isDecodeDamage(code, m_codecContext) && m_damage.refused(packetDurationNs(packet));
}

std::int64_t VideoDecoder::packetDurationNs(const AVPacket *packet) const
{
    if (packet && packet->duration > 0) {
        const std::int64_t ns = toNs(packet->duration, m_timeBaseNum, m_timeBaseDen);
        if (ns > 0)
            return ns;
    }
    return m_nominalFrameDurationNs;
}

bool VideoDecoder::sendPacket(const AVPacket *packet)
{
    if (!m_codecContext)
        return fail("sendPacket before a successful open");
    if (!packet)
        return fail("sendPacket with a null packet -- use sendEndOfStream()");
    if (!offerHeldPackets())
        return false;
    // Order matters: a packet must not overtake the ones still waiting.
    if (!m_heldPackets.empty())
        return holdPacket(packet);
    const int code = avcodec_send_packet(m_codecContext, packet);
    if (code == 0) {
        m_damage.taken(packetDurationNs(packet));
        return true;
    }
    if (code == AVERROR(EAGAIN))
        return holdPacket(packet);
    // The codec has the packet and refused it: dropped, not held.
    if (stepOver(code, packet))
        return true;
    return fail(decodeError("avcodec_send_packet: " + errString(code)));
}

bool VideoDecoder::sendAccessUnit(const std::uint8_t *data, std::size_t size, std::int64_t ptsNs, bool keyFrame)
{
    if (!data || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return fail("sendAccessUnit with an empty unit or one too large for an AVPacket");
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return fail("av_packet_alloc failed");
    // No buffer of its own: the codec copies (or a held packet references a
    // copy of) the caller's bytes, which stay the caller's.
    packet->data = const_cast<std::uint8_t *>(data);
    packet->size = static_cast<int>(size);
    packet->pts = ptsNs / 1000;
    packet->dts = packet->pts;
    if (keyFrame)
        packet->flags |= AV_PKT_FLAG_KEY;
    const bool sent = sendPacket(packet);
    av_packet_free(&packet);
    return sent;
}

bool VideoDecoder::sendEndOfStream()
{
    if (!m_codecContext)
        return fail("sendEndOfStream before a successful open");
    if (!offerHeldPackets())
        return false;
    if (!m_heldPackets.empty())
        return fail("end of stream with " + std::to_string(m_heldPackets.size()) +
                    " packet(s) the decoder has not taken yet -- drain receiveFrame() first");
    const int code = avcodec_send_packet(m_codecContext, nullptr);
    if (code == 0 || code == AVERROR_EOF)
        return true;
    return fail(decodeError("avcodec_send_packet(nullptr): " + errString(code)));
}

int VideoDecoder::receiveFrame(VideoFrameRef *out)
{
    if (!out) {
        fail("receiveFrame with a null out parameter");
        return kError;
    }
    if (!m_codecContext) {
        fail("receiveFrame before a successful open");
        return kError;
    }
    if (!offerHeldPackets())
        return kError;

    // A picture the codec could not produce is missing; the next one is
    // asked for at once (each refusal consumed input, so this ends).
    for (;;) {
        av_frame_unref(m_frame);
        const int code = avcodec_receive_frame(m_codecContext, m_frame);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return kNoFrame;
        if (code >= 0)
            break;
        if (!stepOver(code, nullptr)) {
            fail(decodeError("avcodec_receive_frame: " + errString(code)));
            return kError;
        }
    }
    m_damage.frameProduced();

    if (m_hardwareState.load(std::memory_order_relaxed) == kStateHardwareOpen)
        m_hardwareState.store(m_frame->format == m_hardwarePixelFormat ? kStateHardwareFrames
                                                                         : kStateSoftwareFrames,
                              std::memory_order_release);

    std::int64_t ptsNs = 0;
    const std::int64_t timestamp = m_frame->best_effort_timestamp;
    if (timestamp != AV_NOPTS_VALUE && validTimeBase(m_timeBaseNum, m_timeBaseDen)) {
        // Saturating: a damaged file may carry timestamps near the limits.
        std::int64_t offset = 0;
        if (timestamp > m_startTime && __builtin_sub_overflow(timestamp, m_startTime, &offset))
            offset = std::numeric_limits<std::int64_t>::max();
        ptsNs = toNs(offset, m_timeBaseNum, m_timeBaseDen);
    } else {
        ptsNs = interpolatedPtsNs();
    }

    if (m_frame->format == AV_PIX_FMT_D3D11) {
        fail("a D3D11 frame on a platform without the bridge");
        return kError;
    }

    out->adopt(m_frame);
    if (out->empty()) {
        // A frame reported as delivered must never be an empty reference.
        fail("av_frame_ref failed taking a decoded frame");
        return kError;
    }
    out->presentationNs = ptsNs;
    out->timelineNs = ptsNs;
    out->fieldScan = FieldScan{};
    m_lastPtsNs = ptsNs;
    m_hasLastPts = true;
    return kFrame;
}

std::int64_t VideoDecoder::interpolatedPtsNs() const
{
    if (!m_hasLastPts)
        return 0;
    std::int64_t step = m_nominalFrameDurationNs;
    if (m_frame && m_frame->pkt_duration > 0) {
        const std::int64_t duration = toNs(m_frame->pkt_duration, m_timeBaseNum, m_timeBaseDen);
        if (duration > 0)
            step = duration;
    }
    step = std::max<std::int64_t>(step, 1);
    if (m_lastPtsNs > std::numeric_limits<std::int64_t>::max() - step)
        return std::numeric_limits<std::int64_t>::max();
    return m_lastPtsNs + step;
}

void VideoDecoder::flush()
{
    if (m_codecContext)
        avcodec_flush_buffers(m_codecContext);
    if (m_frame)
        av_frame_unref(m_frame);
    dropHeldPackets();
    m_damage.restart();
    m_lastPtsNs = 0;
    m_hasLastPts = false;
}

void VideoDecoder::close()
{
    dropHeldPackets();
    m_damage.clear();
    av_frame_free(&m_frame);
    freeCodec();
    resetHardwareState();
    m_timeBaseNum = 0;
    m_timeBaseDen = 1;
    m_startTime = 0;
    m_decoderName.clear();
    m_lastError.clear();
    m_lastPtsNs = 0;
    m_nominalFrameDurationNs = 0;
    m_hasLastPts = false;
}

FrameRate VideoDecoder::frameRate() const
{
    if (m_codecContext && m_codecContext->framerate.num >= 1 && m_codecContext->framerate.den >= 1)
        return FrameRate{m_codecContext->framerate.num, m_codecContext->framerate.den};
    return FrameRate{};
}

std::string VideoDecoder::profileName() const
{
    if (!m_codecContext)
        return std::string();
    const char *name = avcodec_profile_name(m_codecContext->codec_id, m_codecContext->profile);
    return name ? name : "";
}

PlaybackReason VideoDecoder::softwareReason() const
{
    return m_refusalReason != PlaybackReason::None ? PlaybackReason::HardwareRequired : m_softwareReason;
}

PlaybackReason VideoDecoder::readbackReason() const
{
    return m_readbackReason;
}

} // namespace codec
