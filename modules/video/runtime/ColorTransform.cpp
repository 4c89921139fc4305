#include "modules/video/runtime/ColorTransform.h"

#include "engine/videoengine/VideoColorInfo.h"

namespace video {

ColorTransform toTransform(const videoengine::VideoColorInfo &info)
{
    // Both engine matrices are in row order, as QMatrix4x4's constructor
    // takes them.
    const videoengine::ColorMatrix rgb = info.toRgb();
    const videoengine::ColorMatrix gamut = info.toGamut();
    ColorTransform transform;
    transform.colorMatrix = QMatrix4x4(rgb.data());
    transform.gamutMatrix = QMatrix4x4(gamut.data());
    transform.displayMode = info.displayMode();
    return transform;
}

} // namespace video
