#include "engine/codec/SwsFallback.h"

#include "engine/codec/VideoFrameRef.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/macros.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <utility>

namespace codec {
namespace {

bool isRgbFormat(int format)
{
    const AVPixFmtDescriptor *desc =
        format >= 0 ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) : nullptr;
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

bool isSoftwareFrameWithData(const AVFrame *frame)
{
    return frame && frame->data[0] && !frame->hw_frames_ctx;
}

// NV12 needs whole chroma pairs: an odd last column or row is dropped.
bool evenSize(const AVFrame *frame, int *width, int *height)
{
    *width = frame->width & ~1;
    *height = frame->height & ~1;
    return *width > 0 && *height > 0;
}

// Rows aligned for swscale's vector code; the tail padding covers its
// over-reads at the end of the last row.
constexpr int kRowAlignment = 64;
constexpr int kTailPadding = 64;

} // namespace

SwsFallback::~SwsFallback()
{
    // Frames still holding pooled buffers keep the pool alive until they go.
    av_buffer_pool_uninit(&m_pool);
}

bool SwsFallback::allocateNv12(AVFrame *frame)
{
    const std::int64_t stride = FFALIGN(frame->width, kRowAlignment);
    const std::int64_t lumaBytes = stride * frame->height;
    const std::int64_t total = lumaBytes + lumaBytes / 2 + kTailPadding;
    if (total > INT_MAX)
        return false;
    const int bytes = static_cast<int>(total);
    if (!m_pool || bytes != m_poolBytes) {
        av_buffer_pool_uninit(&m_pool);
        m_poolBytes = 0;
        m_pool = av_buffer_pool_init(static_cast<std::size_t>(bytes), nullptr);
        if (!m_pool)
            return false;
        m_poolBytes = bytes;
    }
    frame->buf[0] = av_buffer_pool_get(m_pool);
    if (!frame->buf[0])
        return false;
    frame->data[0] = frame->buf[0]->data;
    frame->data[1] = frame->buf[0]->data + lumaBytes;
    frame->linesize[0] = static_cast<int>(stride);
    frame->linesize[1] = static_cast<int>(stride);
    return true;
}

SwsContext *SwsFallback::contextFor(const AVFrame *frame, int width, int height, bool *sourceIsRgb)
{
    SwsContextCache::Key key;
    key.width = width;
    key.height = height;
    key.destinationFormat = AV_PIX_FMT_NV12;
    key.colorSpace = AVCOL_SPC_UNSPECIFIED;
    key.colorRange = AVCOL_RANGE_UNSPECIFIED;
    bool rgb = false;
    if (frame) {
        rgb = isRgbFormat(frame->format);
        key.sourceFormat = frame->format;
        // RGB has no colour space of its own: the default BT.601
        // coefficients apply, and toNv12Frame tags the result to match.
        key.colorSpace = rgb ? AVCOL_SPC_UNSPECIFIED : frame->colorspace;
        key.colorRange = frame->color_range;
        key.fullRangeOutput = frame->color_range == AVCOL_RANGE_JPEG;
    }
    if (sourceIsRgb)
        *sourceIsRgb = rgb;
    return m_cache.acquire(key);
}

bool SwsFallback::scaleInto(SwsContext *context, const AVFrame *frame, int rows,
                            std::uint8_t *const destinationPlanes[2],
                            const int destinationStrides[2])
{
    if (!context || !isSoftwareFrameWithData(frame) || rows <= 0)
        return false;
    const std::uint8_t *const source[4] = {frame->data[0], frame->data[1], frame->data[2],
                                           frame->data[3]};
    const int sourceStrides[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2],
                                  frame->linesize[3]};
    std::uint8_t *const destination[4] = {destinationPlanes[0], destinationPlanes[1], nullptr,
                                          nullptr};
    const int strides[4] = {destinationStrides[0], destinationStrides[1], 0, 0};
    return sws_scale(context, source, sourceStrides, 0, rows, destination, strides) == rows;
}

bool SwsFallback::toNv12(const AVFrame *frame, std::vector<std::uint8_t> &yPlane,
                         std::vector<std::uint8_t> &uvPlane)
{
    int width = 0;
    int height = 0;
    if (!isSoftwareFrameWithData(frame) || !evenSize(frame, &width, &height))
        return false;
    SwsContext *context = contextFor(frame, width, height, nullptr);
    if (!context)
        return false;

    const auto lumaBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    yPlane.resize(lumaBytes);
    uvPlane.resize(lumaBytes / 2);
    std::uint8_t *const planes[2] = {yPlane.data(), uvPlane.data()};
    const int strides[2] = {width, width};
    return scaleInto(context, frame, height, planes, strides);
}

bool SwsFallback::toNv12Frame(const VideoFrameRef &frame, VideoFrameRef &out)
{
    // Built aside and moved in at the end: `out` may be `frame` itself, and
    // it must end up empty on every failure.
    VideoFrameRef result;
    const AVFrame *source = frame.frame;
    int width = 0;
    int height = 0;
    bool sourceIsRgb = false;
    SwsContext *context = nullptr;
    if (isSoftwareFrameWithData(source) && evenSize(source, &width, &height))
        context = contextFor(source, width, height, &sourceIsRgb);

    AVFrame *converted = context ? av_frame_alloc() : nullptr;
    bool ok = converted != nullptr;
    if (ok) {
        converted->format = AV_PIX_FMT_NV12;
        converted->width = width;
        converted->height = height;
        ok = allocateNv12(converted) && av_frame_copy_props(converted, source) >= 0;
    }
    if (ok) {
        if (sourceIsRgb)
            converted->colorspace = AVCOL_SPC_SMPTE170M;
        ok = scaleInto(context, source, height, converted->data, converted->linesize);
    }
    if (ok) {
        result.frame = std::exchange(converted, nullptr);
        result.presentationNs = frame.presentationNs;
        result.timelineNs = frame.timelineNs;
        result.fieldScan = frame.fieldScan;
    }
    av_frame_free(&converted);
    out = std::move(result);
    return ok;
}

} // namespace codec
