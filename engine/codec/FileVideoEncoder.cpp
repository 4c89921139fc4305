#include "engine/codec/FileVideoEncoder.h"

#include "engine/codec/H264Encoders.h"
#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <cstdio>
#include <utility>

namespace codec::detail {
namespace {

AVRational toAv(Rational value)
{
    return AVRational{value.num, value.den};
}

// One key frame per second of pictures; 25 when the rate is unknown.
int keyFrameInterval(Rational frameRate)
{
    if (frameRate.num < 1)
        return 25;
    const long interval = frameRate.den > 0 ? std::lround(double(frameRate.num) / frameRate.den) : 1;
    return interval < 1 ? 1 : int(interval);
}

bool takesConstantQuality(const std::string &rung, double quality)
{
    return !isSoftwareRung(rung) && ffmpegEncoderName(rung) == "h264_videotoolbox" && quality < 1.0;
}

std::string fixedSix(double value)
{
    char text[64] = {};
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

} // namespace

ColorTags colorTagsOf(const AVFrame &frame)
{
    return ColorTags{frame.color_range, frame.colorspace, frame.color_primaries, frame.color_trc};
}

FileVideoEncoder::FileVideoEncoder() = default;

FileVideoEncoder::~FileVideoEncoder()
{
    close();
}

bool FileVideoEncoder::fail(std::string text)
{
    m_lastError = std::move(text);
    return false;
}

bool FileVideoEncoder::open(const FileEncoderConfig &config, const std::string &rung)
{
    close();
    m_lastError.clear();
    const bool opened = [&] {
        if (!isSoftwareRung(rung) && !isSanctionedHardwareEncoder(rung))
            return fail(rung + " is not a sanctioned H.264 encoder");
        const bool constantQuality = config.quality > 0.0;
        if (constantQuality && !takesConstantQuality(rung, config.quality))
            return fail(rung + " takes no constant quality " + fixedSix(config.quality));

        const std::string encoderName = ffmpegEncoderName(rung);
        const AVCodec *encoder = avcodec_find_encoder_by_name(encoderName.c_str());
        if (!encoder)
            return fail("this FFmpeg build has no " + encoderName);
        m_context = avcodec_alloc_context3(encoder);
        if (!m_context)
            return fail("avcodec_alloc_context3 failed");

        m_context->width = config.width;
        m_context->height = config.height;
        m_context->pix_fmt = AV_PIX_FMT_NV12;
        m_context->time_base = toAv(config.timeBase);
        m_context->framerate = toAv(config.frameRate);
        if (constantQuality) {
            m_context->global_quality = int(std::lround(config.quality * 100.0));
            m_context->bit_rate = 0;
        } else {
            m_context->bit_rate = config.bitRate;
        }
        m_context->gop_size = keyFrameInterval(config.frameRate);
        m_context->max_b_frames = 0;
        m_context->color_primaries = static_cast<AVColorPrimaries>(config.colorTags.primaries);
        m_context->color_trc = static_cast<AVColorTransferCharacteristic>(config.colorTags.transfer);
        m_context->colorspace = static_cast<AVColorSpace>(config.colorTags.matrix);
        m_context->color_range = static_cast<AVColorRange>(config.colorTags.range);
        m_context->sample_aspect_ratio = toAv(config.sampleAspect);
        m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        std::string error;
        if (!applyH264EncoderOptions(m_context, rung, EncoderUse::File, &error))
            return fail(error);
        if (!m_upload.prepare(m_context, encoderName, &error))
            return fail(rung + ": " + error);
        const int result = avcodec_open2(m_context, encoder, nullptr);
        if (result < 0)
            return fail(rung + ": avcodec_open2: " + errString(result));
        if (!configureFilter(config))
            return false;
        m_staging = av_frame_alloc();
        m_name = rung;
        return m_staging != nullptr || fail("frame allocation failed");
    }();
    if (!opened) {
        const std::string error = m_lastError;
        close();
        m_lastError = error;
    }
    return opened;
}

bool FileVideoEncoder::configureFilter(const FileEncoderConfig &config)
{
    const AVBitStreamFilter *filter = av_bsf_get_by_name("h264_metadata");
    if (!filter || av_bsf_alloc(filter, &m_filter) < 0
        || avcodec_parameters_from_context(m_filter->par_in, m_context) < 0)
        return fail("h264_metadata is unavailable");
    m_filter->time_base_in = m_context->time_base;

    const bool fullRange = config.colorTags.range == AVCOL_RANGE_JPEG;
    const std::pair<const char *, int> tags[] = {
        {"video_full_range_flag", fullRange ? 1 : 0},
        {"colour_primaries", config.colorTags.primaries},
        {"transfer_characteristics", config.colorTags.transfer},
        {"matrix_coefficients", config.colorTags.matrix},
    };
    for (const auto &[option, value] : tags) {
        const int result = av_opt_set_int(m_filter->priv_data, option, value, 0);
        if (result < 0)
            return fail(std::string("h264_metadata refused ") + option + ": " + errString(result));
    }
    if (config.sampleAspect.num > 0 && config.sampleAspect.den > 0) {
        const int result = av_opt_set_q(m_filter->priv_data, "sample_aspect_ratio", toAv(config.sampleAspect), 0);
        if (result < 0)
            return fail("h264_metadata refused sample_aspect_ratio: " + errString(result));
    }
    const int initialised = av_bsf_init(m_filter);
    if (initialised < 0)
        return fail("h264_metadata: " + errString(initialised));

    // The container's tags must say what the bitstream says.
    AVCodecParameters *out = m_filter->par_out;
    out->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    out->color_space = static_cast<AVColorSpace>(config.colorTags.matrix);
    out->color_primaries = static_cast<AVColorPrimaries>(config.colorTags.primaries);
    out->color_trc = static_cast<AVColorTransferCharacteristic>(config.colorTags.transfer);
    out->sample_aspect_ratio = toAv(config.sampleAspect);
    return true;
}

bool FileVideoEncoder::encode(const AVFrame *picture, std::vector<OwnedPacket> *out)
{
    if (!picture || !m_context || !m_staging || picture->format != inputFormat()
        || picture->width != m_context->width || picture->height != m_context->height)
        return fail("encode with a picture that is not the encoder's input at its size");
    if (av_frame_ref(m_staging, picture) < 0)
        return fail("av_frame_ref failed");
    // The source's frame types must not force the encoder's.
    m_staging->pict_type = AV_PICTURE_TYPE_NONE;
    m_pendingDurations[m_staging->pts] = m_staging->pkt_duration;

    std::string error;
    const AVFrame *toSend = m_upload.frameFor(m_staging, &error);
    const int sent = toSend ? avcodec_send_frame(m_context, toSend) : 0;
    av_frame_unref(m_staging);
    if (!toSend)
        return fail(m_name + ": " + error);
    if (sent < 0)
        return fail(m_name + ": avcodec_send_frame: " + errString(sent));
    return collect(false, out);
}

bool FileVideoEncoder::finish(std::vector<OwnedPacket> *out)
{
    if (!m_context || !m_filter)
        return fail("finish on a closed encoder");
    const int sent = avcodec_send_frame(m_context, nullptr);
    if (sent < 0 && sent != AVERROR_EOF)
        return fail(m_name + ": flush: " + errString(sent));
    return collect(true, out);
}

bool FileVideoEncoder::collect(bool flushing, std::vector<OwnedPacket> *out)
{
    for (;;) {
        OwnedPacket packet(av_packet_alloc());
        if (!packet)
            return fail("packet allocation failed");
        const int received = avcodec_receive_packet(m_context, packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0)
            return fail(m_name + ": avcodec_receive_packet: " + errString(received));
        if (packet->dts == AV_NOPTS_VALUE)
            packet->dts = packet->pts;
        if (const auto duration = m_pendingDurations.find(packet->pts); duration != m_pendingDurations.end()) {
            packet->duration = duration->second;
            m_pendingDurations.erase(duration);
        }
        const int filtered = av_bsf_send_packet(m_filter, packet.get());
        if (filtered < 0)
            return fail("h264_metadata: " + errString(filtered));
        if (!takeFiltered(out))
            return false;
    }
    if (flushing) {
        const int ended = av_bsf_send_packet(m_filter, nullptr);
        if (ended < 0 && ended != AVERROR_EOF)
            return fail("h264_metadata: flush: " + errString(ended));
    }
    return takeFiltered(out);
}

bool FileVideoEncoder::takeFiltered(std::vector<OwnedPacket> *out)
{
    for (;;) {
        OwnedPacket packet(av_packet_alloc());
        if (!packet)
            return fail("packet allocation failed");
        const int received = av_bsf_receive_packet(m_filter, packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return fail("h264_metadata: " + errString(received));
        if (out)
            out->push_back(std::move(packet));
    }
}

const AVCodecParameters *FileVideoEncoder::parameters() const
{
    return m_filter && m_context ? m_filter->par_out : nullptr;
}

int FileVideoEncoder::inputFormat() const
{
    return m_context ? AV_PIX_FMT_NV12 : AV_PIX_FMT_NONE;
}

void FileVideoEncoder::close()
{
    avcodec_free_context(&m_context);
    av_bsf_free(&m_filter);
    av_frame_free(&m_staging);
    m_upload.reset();
    m_pendingDurations.clear();
    m_name.clear();
}

} // namespace codec::detail
