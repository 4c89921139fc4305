#include "engine/codec/FrameColorInfo.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace codec {

FrameColorInfo frameColorInfo(const AVFrame *frame)
{
    FrameColorInfo info;
    if (!frame)
        return info;
    info.matrixCoefficients = static_cast<std::int32_t>(frame->colorspace);
    info.range = static_cast<std::int32_t>(frame->color_range);
    info.colorPrimaries = static_cast<std::int32_t>(frame->color_primaries);
    info.transferCharacteristics = static_cast<std::int32_t>(frame->color_trc);
    return info;
}

} // namespace codec
