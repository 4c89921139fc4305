#include "tests/engine/codec/FramesTestSupport.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace framestest {

AVFrame *makeSoftwareFrame(int format, int width, int height, int colorRange, int colorSpace)
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = static_cast<AVColorRange>(colorRange);
    frame->colorspace = static_cast<AVColorSpace>(colorSpace);
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const int rows = plane == 0 || plane == 3 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<std::uint8_t>(64 + plane * 40 + (x * 3 + y * 5) % 97);
    }
    return frame;
}

FakeHardwareFrame::FakeHardwareFrame(int width, int height, int softwareFormat)
{
    m_device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_VAAPI);
    m_frames = m_device ? av_hwframe_ctx_alloc(m_device) : nullptr;
    m_frame = m_frames ? av_frame_alloc() : nullptr;
    if (!m_frame)
        return;
    auto *frames = reinterpret_cast<AVHWFramesContext *>(m_frames->data);
    frames->format = AV_PIX_FMT_VAAPI;
    frames->sw_format = static_cast<AVPixelFormat>(softwareFormat);
    frames->width = width;
    frames->height = height;
    m_frame->format = AV_PIX_FMT_VAAPI;
    m_frame->width = width;
    m_frame->height = height;
    m_frame->hw_frames_ctx = av_buffer_ref(m_frames);
    m_frame->buf[0] = av_buffer_alloc(16);
    // A VAAPI surface id: a small integer, never an address.
    m_frame->data[3] = reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(7));
}

FakeHardwareFrame::~FakeHardwareFrame()
{
    if (m_frame)
        m_frame->data[3] = nullptr;
    av_frame_free(&m_frame);
    av_buffer_unref(&m_frames);
    av_buffer_unref(&m_device);
}

} // namespace framestest
