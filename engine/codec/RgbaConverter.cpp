#include "engine/codec/RgbaConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace codec {

namespace {
constexpr std::size_t kWriteSlack = 64;
} // namespace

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
    const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(frame->height);
    // The scaler's vector code stores whole blocks and can run up to a few
    // dozen bytes past the last pixel of a tightly packed picture (seen on
    // decoded 1920 x 1080 frames): it writes into slack that is cut off again,
    // never past the buffer.
    out->resize(size + static_cast<std::size_t>(stride) + kWriteSlack);
    std::uint8_t *const destination[4] = {out->data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    const bool converted =
        sws_scale(context, frame->data, frame->linesize, 0, frame->height, destination, strides) == frame->height;
    out->resize(size);
    return converted;
}

} // namespace codec
