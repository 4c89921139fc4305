#include "engine/codec/EncoderUpload.h"

#include "engine/codec/HardwareHooks.h"
#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

#include <utility>

namespace codec::detail {
namespace {

void setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

EncoderUpload::EncoderUpload() = default;

EncoderUpload::~EncoderUpload()
{
    reset();
}

bool EncoderUpload::uploads(const std::string &ffmpegEncoder)
{
    return ffmpegEncoder == "h264_vaapi";
}

bool EncoderUpload::prepare(AVCodecContext *context, const std::string &ffmpegEncoder, std::string *error)
{
    reset();
    if (!uploads(ffmpegEncoder) || !context)
        return true;

    // The device comes through the platform hook, so the device a test
    // installs is the one the encoders meet. The hook reports no code of its
    // own: a missing device is said in our words.
    m_device = createPlatformHardwareDevice();
    if (!m_device) {
        setError(error, "av_hwdevice_ctx_create(vaapi): no render node gave a device");
        return false;
    }
    m_frames = av_hwframe_ctx_alloc(m_device);
    if (!m_frames) {
        reset();
        setError(error, "av_hwframe_ctx_alloc failed");
        return false;
    }
    auto *frames = reinterpret_cast<AVHWFramesContext *>(m_frames->data);
    frames->format = AV_PIX_FMT_VAAPI;
    frames->sw_format = context->pix_fmt;
    frames->width = context->width;
    frames->height = context->height;
    frames->initial_pool_size = 0; // grows as the encoder keeps pictures back
    const int initialised = av_hwframe_ctx_init(m_frames);
    if (initialised < 0) {
        reset();
        setError(error, "av_hwframe_ctx_init: " + errString(initialised));
        return false;
    }
    m_hardware = av_frame_alloc();
    AVBufferRef *framesForContext = av_buffer_ref(m_frames);
    AVBufferRef *deviceForContext = av_buffer_ref(m_device);
    if (!m_hardware || !framesForContext || !deviceForContext) {
        av_buffer_unref(&framesForContext);
        av_buffer_unref(&deviceForContext);
        reset();
        setError(error, "frame allocation failed");
        return false;
    }
    av_buffer_unref(&context->hw_frames_ctx);
    av_buffer_unref(&context->hw_device_ctx);
    context->hw_frames_ctx = framesForContext;
    context->hw_device_ctx = deviceForContext;
    context->pix_fmt = AV_PIX_FMT_VAAPI;
    return true;
}

const AVFrame *EncoderUpload::frameFor(const AVFrame *picture, std::string *error)
{
    if (!active())
        return picture;
    if (!picture) {
        setError(error, "no picture to upload");
        return nullptr;
    }
    av_frame_unref(m_hardware);
    const int got = av_hwframe_get_buffer(m_frames, m_hardware, 0);
    if (got < 0) {
        setError(error, "av_hwframe_get_buffer: " + errString(got));
        return nullptr;
    }
    const int copied = av_hwframe_transfer_data(m_hardware, picture, 0);
    if (copied < 0) {
        av_frame_unref(m_hardware);
        setError(error, "av_hwframe_transfer_data: " + errString(copied));
        return nullptr;
    }
    m_hardware->pts = picture->pts;
    m_hardware->pkt_duration = picture->pkt_duration;
    m_hardware->pict_type = picture->pict_type;
    m_hardware->color_range = picture->color_range;
    m_hardware->colorspace = picture->colorspace;
    m_hardware->color_primaries = picture->color_primaries;
    m_hardware->color_trc = picture->color_trc;
    m_hardware->sample_aspect_ratio = picture->sample_aspect_ratio;
    return m_hardware;
}

void EncoderUpload::reset()
{
    av_frame_free(&m_hardware);
    av_buffer_unref(&m_frames);
    av_buffer_unref(&m_device);
}

} // namespace codec::detail
