#pragma once

#include "engine/videoengine/VideoColorInfo.h"

namespace videoengine {

struct Vec3
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

// The per-pixel arithmetic the renderer's picture shader applies, on the CPU.
namespace detail {

float krFor(VideoColorInfo::Matrix matrix);
float kbFor(VideoColorInfo::Matrix matrix);

// Inverse HLG: scene light of a signal value.
float hlgToScene(float e);
// The PQ curve: linear light with 1.0 at 10,000 cd/m2.
float pqToLinear(float e);
// Leaves 0..0.7 alone and compresses everything above towards 1.0.
float toneMapChannel(float x);
float srgbEncode(float v);
float srgbDecode(float v);

// After toRgb(): to linear light, to BT.709 primaries, tone mapped for HLG
// and PQ, sRGB encoded. Plain SDR BT.709 is returned unchanged (unclamped).
Vec3 displayTransform(const VideoColorInfo &info, Vec3 rgb);

} // namespace detail
} // namespace videoengine
