#pragma once

#include <QMatrix4x4>

namespace videoengine {
struct VideoColorInfo;
}

namespace video {

// What the YUV shaders need to bring a picture to display colour: samples to
// non-linear RGB (range and luma coefficients), linear primaries to BT.709,
// and how the light is to be decoded (0 SDR BT.709, 1 SDR wide primaries,
// 2 HLG, 3 PQ).
struct ColorTransform
{
    QMatrix4x4 colorMatrix;
    QMatrix4x4 gamutMatrix;
    int displayMode = 0;
};

ColorTransform toTransform(const videoengine::VideoColorInfo &info);

} // namespace video
