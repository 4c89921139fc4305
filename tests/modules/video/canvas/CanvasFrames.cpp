#include "tests/modules/video/canvas/CanvasFrames.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace canvastest {
namespace {

struct PlaneShape
{
    int samples = 0;
    int rows = 0;
    int bytesPerSample = 1;
};

PlaneShape shapeOf(const AVFrame *f, int plane)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    PlaneShape shape;
    const bool chromaPlane = plane == 1 || plane == 2;
    shape.rows = chromaPlane ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
    const int width = chromaPlane ? AV_CEIL_RSHIFT(f->width, desc->log2_chroma_w) : f->width;
    int components = 0;
    for (int c = 0; c < desc->nb_components; ++c)
        if (desc->comp[c].plane == plane)
            ++components;
    const int step = desc->comp[0].step;
    shape.bytesPerSample = desc->comp[0].depth > 8 ? 2 : 1;
    // Packed formats (rgb24) count bytes; planar ones count samples.
    shape.samples = (desc->flags & AV_PIX_FMT_FLAG_RGB) ? width * step : width * components;
    if (desc->flags & AV_PIX_FMT_FLAG_RGB)
        shape.bytesPerSample = 1;
    return shape;
}

} // namespace

codec::VideoFrameRef makeFrame(int format, int width, int height, int padding, int range, int colorspace)
{
    codec::VideoFrameRef ref;
    AVFrame *f = av_frame_alloc();
    f->format = format;
    f->width = width;
    f->height = height;
    f->color_range = static_cast<AVColorRange>(range);
    f->colorspace = static_cast<AVColorSpace>(colorspace);
    if (padding == 0) {
        // Tight rows (alignment 1).
        av_frame_get_buffer(f, 1);
    } else {
        // One buffer per plane, each row `padding` bytes wider than needed.
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
        int linesizes[4] = {};
        av_image_fill_linesizes(linesizes, static_cast<AVPixelFormat>(format), width);
        for (int p = 0; p < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(format)); ++p) {
            const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
            f->linesize[p] = linesizes[p] + padding;
            f->buf[p] = av_buffer_allocz(static_cast<std::size_t>(f->linesize[p]) * rows + 64);
            f->data[p] = f->buf[p]->data;
        }
    }
    ref.frame = f;
    return ref;
}

void fillPlane(codec::VideoFrameRef &frame, int plane, const std::function<int(int, int)> &value)
{
    AVFrame *f = frame.frame;
    const PlaneShape shape = shapeOf(f, plane);
    for (int y = 0; y < shape.rows; ++y) {
        std::uint8_t *row = f->data[plane] + std::ptrdiff_t(y) * f->linesize[plane];
        for (int x = 0; x < shape.samples; ++x) {
            const int v = value(x, y);
            if (shape.bytesPerSample == 2) {
                row[2 * x] = static_cast<std::uint8_t>(v & 0xff);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                row[x] = static_cast<std::uint8_t>(v);
            }
        }
    }
}

codec::VideoFrameRef solidFrame(int width, int height, int y, int cb, int cr, int range, int colorspace)
{
    codec::VideoFrameRef frame = makeFrame(AV_PIX_FMT_YUV420P, width, height, 0, range, colorspace);
    fillPlane(frame, 0, [y](int, int) { return y; });
    fillPlane(frame, 1, [cb](int, int) { return cb; });
    fillPlane(frame, 2, [cr](int, int) { return cr; });
    return frame;
}

int sampleAt(const codec::VideoFrameRef &frame, int plane, int x, int y)
{
    const AVFrame *f = frame.frame;
    const std::uint8_t *row = f->data[plane] + std::ptrdiff_t(y) * f->linesize[plane];
    if (shapeOf(f, plane).bytesPerSample == 2)
        return row[2 * x] | (row[2 * x + 1] << 8);
    return row[x];
}

} // namespace canvastest
