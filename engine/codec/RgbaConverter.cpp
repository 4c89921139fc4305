#include "engine/codec/RgbaConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace codec {

bool RgbaConverter::toRgba(const AVFrame *frame, std::vector<std::uint8_t> *out)
{
    if (!out || !frame || !frame->data[0] || frame->hw_frames_ctx || frame->width <= 0
        || frame->height <= 0 || frame->format < 0)
        return false;

    SwsContextCache::Key key;
    key.width = frame->width;
    key.height = frame->height;
    key.sourceFormat = frame->format;
    key.destinationFormat = AV_PIX_FMT_RGBA;
    key.colorSpace = frame->colorspace;
    key.colorRange = frame->color_range;
    key.fullRangeOutput = true;
    SwsContext *context = m_cache.acquire(key);
    if (!context)
        return false;

    const int stride = frame->width * 4;
    out->resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(frame->height));
    std::uint8_t *const destination[4] = {out->data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    return sws_scale(context, frame->data, frame->linesize, 0, frame->height, destination, strides)
           == frame->height;
}

} // namespace codec
