#include "engine/codec/ReferenceSource.h"

#include "engine/codec/SoftwareUpload.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace codec::detail {
namespace {

OwnedFrame allocate(int format, int width, int height)
{
    OwnedFrame frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

// From planar 4:2:0 (Y, U, V planes with their own strides).
OwnedFrame fromPlanar(const AVFrame &source, int targetFormat)
{
    const int width = source.width;
    const int height = source.height;
    OwnedFrame target = allocate(targetFormat, width, height);
    if (!target)
        return nullptr;
    av_image_copy_plane(target->data[0], target->linesize[0], source.data[0], source.linesize[0], width, height);
    if (height > 1) {
        const bool interleaved = targetFormat == AV_PIX_FMT_NV12;
        for (int row = 0; row < height / 2; ++row) {
            const std::uint8_t *u = source.data[1] + std::ptrdiff_t(row) * source.linesize[1];
            const std::uint8_t *v = source.data[2] + std::ptrdiff_t(row) * source.linesize[2];
            if (interleaved) {
                std::uint8_t *uv = target->data[1] + std::ptrdiff_t(row) * target->linesize[1];
                for (int column = 0; column < width / 2; ++column) {
                    uv[2 * column] = u[column];
                    uv[2 * column + 1] = v[column];
                }
            } else {
                std::uint8_t *tu = target->data[1] + std::ptrdiff_t(row) * target->linesize[1];
                std::uint8_t *tv = target->data[2] + std::ptrdiff_t(row) * target->linesize[2];
                for (int column = 0; column < width / 2; ++column) {
                    tu[column] = u[column];
                    tv[column] = v[column];
                }
            }
        }
    }
    return target;
}

// From a luma plane and an interleaved chroma plane.
OwnedFrame fromNv12Planes(const std::uint8_t *luma, int lumaStride, const std::uint8_t *chroma, int chromaStride,
                          int width, int height, int targetFormat)
{
    OwnedFrame target = allocate(targetFormat, width, height);
    if (!target)
        return nullptr;
    av_image_copy_plane(target->data[0], target->linesize[0], luma, lumaStride, width, height);
    if (targetFormat == AV_PIX_FMT_NV12) {
        av_image_copy_plane(target->data[1], target->linesize[1], chroma, chromaStride, width, height / 2);
    } else if (width > 1 && height > 1) {
        for (int row = 0; row < height / 2; ++row) {
            const std::uint8_t *uv = chroma + std::ptrdiff_t(row) * chromaStride;
            std::uint8_t *u = target->data[1] + std::ptrdiff_t(row) * target->linesize[1];
            std::uint8_t *v = target->data[2] + std::ptrdiff_t(row) * target->linesize[2];
            for (int column = 0; column < width / 2; ++column) {
                u[column] = uv[2 * column];
                v[column] = uv[2 * column + 1];
            }
        }
    }
    return target;
}

} // namespace

std::string referenceRefusal(int pixelFormat)
{
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    if (!descriptor)
        return "an unknown pixel format";
    const std::string name = descriptor->name;
    if (descriptor->flags & AV_PIX_FMT_FLAG_RGB)
        return name + " is RGB; re-export as 8-bit 4:2:0 H.264";
    switch (softwareUploadFor(pixelFormat)) {
    case 2:
        return {};
    case 1:
        return name + " plays at 10-bit today; 8-bit H.264 would lose precision";
    case 0:
        if (pixelFormat == AV_PIX_FMT_NV16)
            return "nv16 plays with full-height chroma today; 4:2:0 would lose it";
        return {};
    default:
        return name + " cannot be converted";
    }
}

OwnedFrame ReferenceSource::make(const AVFrame &frame, int targetFormat)
{
    m_lastError = referenceRefusal(frame.format);
    if (!m_lastError.empty())
        return nullptr;
    if (frame.width % 2 != 0 || frame.height % 2 != 0) {
        m_lastError = "an odd size cannot be 4:2:0 without changing the picture";
        return nullptr;
    }

    OwnedFrame target;
    switch (frame.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        target = fromPlanar(frame, targetFormat);
        break;
    case AV_PIX_FMT_NV12:
        target = fromNv12Planes(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.width,
                                frame.height, targetFormat);
        break;
    default:
        if (!m_fallback.toNv12(&frame, m_luma, m_chroma)) {
            m_lastError = "the runtime's conversion refused this frame";
            return nullptr;
        }
        target = fromNv12Planes(m_luma.data(), frame.width, m_chroma.data(), frame.width, frame.width, frame.height,
                                targetFormat);
        break;
    }
    if (!target) {
        m_lastError = "out of memory for the reference picture";
        return nullptr;
    }
    target->pts = frame.pts;
    target->pkt_duration = frame.pkt_duration;
    target->color_range = frame.color_range;
    target->color_primaries = frame.color_primaries;
    target->color_trc = frame.color_trc;
    target->colorspace = frame.colorspace;
    target->sample_aspect_ratio = frame.sample_aspect_ratio;
    return target;
}

} // namespace codec::detail
