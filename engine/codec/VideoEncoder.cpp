#include "engine/codec/VideoEncoder.h"

#include "engine/codec/EncodeProbe.h"
#include "engine/codec/H264Encoders.h"
#include "engine/codec/StreamInfo.h"
#include "engine/gpu/NativeDevice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <utility>

namespace codec {

VideoEncoder::VideoEncoder() = default;

VideoEncoder::~VideoEncoder()
{
    close();
}

std::string VideoEncoder::lastError() const
{
    const std::lock_guard<std::mutex> lock(m_errorLock);
    return m_lastError;
}

void VideoEncoder::setError(std::string text)
{
    const std::lock_guard<std::mutex> lock(m_errorLock);
    m_lastError = std::move(text);
}

bool VideoEncoder::fail(std::string text)
{
    setError(std::move(text));
    return false;
}

void VideoEncoder::close()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_staging);
    avcodec_free_context(&m_context);
    m_upload.reset();
    m_surfaceMode = false;
    m_drained = false;
    m_hardware = false;
    m_inputLayout = SourcePixels::Nv12;
    m_encoderName.clear();
    m_fallbackReason.clear();
}

bool VideoEncoder::checkConfig(const VideoEncoderConfig &config)
{
    if (config.width < 16 || config.height < 16 || config.width % 2 != 0 || config.height % 2 != 0)
        return fail("encoder size must be even and at least 16x16");
    if (config.fps <= 0 || config.bitrate <= 0)
        return fail("encoder fps and bitrate must be positive");
    return true;
}

bool VideoEncoder::open(const VideoEncoderConfig &config)
{
    close();
    if (!checkConfig(config))
        return false;
    std::string notes;
    const std::vector<std::string> ladder = detail::h264EncoderLadder(config.preference, config.encoder, &notes);
    if (ladder.empty()) {
        std::string text = "no H.264 encoder on this platform: no hardware encoder and no OS software encoder";
        if (!notes.empty())
            text += " (" + notes + ")";
        return fail(std::move(text));
    }
    m_config = config;
    for (const std::string &rung : ladder) {
        std::string why;
        const bool passes = detail::h264EncoderPassesProbe(rung, &why);
        setError(why);
        if (passes && tryRung(rung)) {
            m_fallbackReason = notes;
            return true;
        }
        notes += rung + ": " + lastError() + "; ";
    }
    m_fallbackReason.clear();
    return fail("no H.264 encoder opened (" + notes + ")");
}

bool VideoEncoder::tryRung(const std::string &rung)
{
    const std::string encoderName = detail::ffmpegEncoderName(rung);
    const AVCodec *encoder = avcodec_find_encoder_by_name(encoderName.c_str());
    if (!encoder)
        return fail("this FFmpeg build has no " + encoderName);
    avcodec_free_context(&m_context);
    m_context = avcodec_alloc_context3(encoder);
    if (!m_context)
        return fail("avcodec_alloc_context3 failed");
    m_inputLayout = SourcePixels::Nv12;

    m_context->width = m_config.width;
    m_context->height = m_config.height;
    m_context->pix_fmt = AV_PIX_FMT_NV12;
    m_context->time_base = AVRational{1, 1000000}; // timestamps in microseconds
    m_context->framerate = AVRational{m_config.fps, 1};
    m_context->bit_rate = m_config.bitrate;
    m_context->gop_size = m_config.gop > 0 ? m_config.gop : m_config.fps;
    m_context->max_b_frames = 0;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_context->color_primaries = AVCOL_PRI_BT709;
    m_context->color_trc = AVCOL_TRC_BT709;
    m_context->colorspace = AVCOL_SPC_BT709;
    m_context->color_range = AVCOL_RANGE_MPEG;

    std::string error;
    if (!detail::applyH264EncoderOptions(m_context, rung, detail::EncoderUse::Realtime, &error)
        || !m_upload.prepare(m_context, encoderName, &error)) {
        avcodec_free_context(&m_context);
        return fail(std::move(error));
    }
    const int opened = avcodec_open2(m_context, encoder, nullptr);
    if (opened < 0) {
        avcodec_free_context(&m_context);
        m_upload.reset();
        return fail("avcodec_open2: " + errString(opened));
    }
    m_packet = av_packet_alloc();
    if (!m_packet) {
        close();
        return fail("packet allocation failed");
    }
    m_staging = av_frame_alloc();
    if (!m_staging) {
        close();
        return fail("frame allocation failed");
    }
    m_staging->format = AV_PIX_FMT_NV12;
    m_staging->width = m_config.width;
    m_staging->height = m_config.height;
    m_staging->colorspace = AVCOL_SPC_BT709;
    m_staging->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(m_staging, 0) < 0) {
        close();
        return fail("av_frame_get_buffer failed");
    }
    m_encoderName = rung;
    m_hardware = !detail::isSoftwareRung(rung);
    setError({});
    return true;
}

bool VideoEncoder::openOnDevice(const VideoEncoderConfig &config, const gpu::NativeDevice &)
{
    close();
    if (!checkConfig(config))
        return false;
    if (config.preference != HardwarePreference::Auto)
        return fail("surface mode is a hardware path: it needs HardwarePreference::Auto");
    // No encoder here renders from GPU pictures the caller draws into.
    return fail("no surface path on this platform");
}

bool VideoEncoder::encode(const std::uint8_t *data, SourcePixels layout, int width, int height, std::size_t stride,
                          std::int64_t ptsNs, bool keyframe, EncodedUnit *out)
{
    if (!out)
        return false;
    *out = EncodedUnit{};
    if (!isOpen() || m_surfaceMode || !m_staging)
        return fail("encode on a closed encoder, or on a surface-mode one (use encodeSurface)");
    if (layout != m_inputLayout || width != m_config.width || height != m_config.height)
        return fail("encode with a picture that is not the encoder's input layout at its configured size");
    if (!data || stride < std::size_t(width) || stride % 2 != 0)
        return fail("encode with an empty picture or a stride too narrow/odd");
    if (av_frame_make_writable(m_staging) < 0)
        return fail("av_frame_make_writable failed");
    for (int row = 0; row < height; ++row)
        std::memcpy(m_staging->data[0] + std::ptrdiff_t(row) * m_staging->linesize[0], data + row * stride,
                    std::size_t(width));
    const std::uint8_t *chroma = data + stride * std::size_t(height);
    for (int row = 0; row < height / 2; ++row)
        std::memcpy(m_staging->data[1] + std::ptrdiff_t(row) * m_staging->linesize[1], chroma + row * stride,
                    std::size_t(width));
    return sendAndCollect(m_staging, ptsNs, keyframe, out);
}

bool VideoEncoder::sendAndCollect(AVFrame *frame, std::int64_t ptsNs, bool keyframe, EncodedUnit *out)
{
    if (m_drained)
        return fail("encode after drain(): reopen the encoder first");
    frame->pts = ptsNs / 1000;
    frame->pict_type = keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    std::string error;
    const AVFrame *toSend = m_upload.frameFor(frame, &error);
    if (!toSend)
        return fail(std::move(error));
    const int sent = avcodec_send_frame(m_context, toSend);
    if (sent < 0)
        return fail("avcodec_send_frame: " + errString(sent));
    for (;;) {
        const int received = avcodec_receive_packet(m_context, m_packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return fail("avcodec_receive_packet: " + errString(received));
        if (out->bytes.empty()) {
            out->ptsNs = m_packet->pts * 1000;
            out->keyframe = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        }
        out->bytes.insert(out->bytes.end(), m_packet->data, m_packet->data + m_packet->size);
        av_packet_unref(m_packet);
    }
}

bool VideoEncoder::acquireSurface(EncodeSurface *out)
{
    if (!out)
        return false;
    *out = EncodeSurface{};
    return fail("acquireSurface outside surface mode");
}

bool VideoEncoder::encodeSurface(EncodeSurface &surface, std::int64_t, bool, EncodedUnit *out)
{
    if (out)
        *out = EncodedUnit{};
    OwnedFrame frame = std::move(surface.frame);
    surface = EncodeSurface{};
    // Surface mode never opens here, so a surface can never be encoded; the
    // frame it may carry is freed on the way out.
    return fail("encodeSurface on a closed encoder, outside surface mode, or with no surface");
}

void VideoEncoder::releaseSurface(EncodeSurface &surface)
{
    surface = EncodeSurface{};
}

bool VideoEncoder::drain(std::vector<EncodedUnit> *out)
{
    if (!out || !isOpen())
        return fail("drain on a closed encoder, or with no output");
    if (m_drained)
        return true;
    m_drained = true;
    const int sent = avcodec_send_frame(m_context, nullptr);
    if (sent < 0)
        return fail("avcodec_send_frame(flush): " + errString(sent));
    for (;;) {
        const int received = avcodec_receive_packet(m_context, m_packet);
        if (received == AVERROR_EOF)
            return true;
        if (received < 0)
            return fail("avcodec_receive_packet(flush): " + errString(received));
        EncodedUnit unit;
        unit.ptsNs = m_packet->pts * 1000;
        unit.keyframe = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        unit.bytes.assign(m_packet->data, m_packet->data + m_packet->size);
        out->push_back(std::move(unit));
        av_packet_unref(m_packet);
    }
}

} // namespace codec
