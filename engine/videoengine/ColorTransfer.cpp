#include "engine/videoengine/ColorTransfer.h"

#include <algorithm>
#include <cmath>

namespace videoengine::detail {

namespace {

// Scales so that the reference white of each system lands at 1.0.
constexpr float kHlgGain = 1.0568267f;
constexpr float kPqGain = 13.793103f; // 10000 / 725 cd/m2

Vec3 mapEach(Vec3 v, float (*fn)(float))
{
    return {fn(v.r), fn(v.g), fn(v.b)};
}

} // namespace

float krFor(VideoColorInfo::Matrix matrix)
{
    switch (matrix) {
    case VideoColorInfo::Matrix::Bt601:
        return 0.299f;
    case VideoColorInfo::Matrix::Bt2020:
        return 0.2627f;
    case VideoColorInfo::Matrix::Smpte240M:
        return 0.212f;
    case VideoColorInfo::Matrix::Fcc:
        return 0.30f;
    case VideoColorInfo::Matrix::Bt709:
        break;
    }
    return 0.2126f;
}

float kbFor(VideoColorInfo::Matrix matrix)
{
    switch (matrix) {
    case VideoColorInfo::Matrix::Bt601:
        return 0.114f;
    case VideoColorInfo::Matrix::Bt2020:
        return 0.0593f;
    case VideoColorInfo::Matrix::Smpte240M:
        return 0.087f;
    case VideoColorInfo::Matrix::Fcc:
        return 0.11f;
    case VideoColorInfo::Matrix::Bt709:
        break;
    }
    return 0.0722f;
}

float hlgToScene(float e)
{
    e = std::max(e, 0.0f);
    if (e <= 0.5f)
        return e * e / 3.0f;
    return (std::exp((e - 0.5599107f) / 0.17883277f) + 0.28466892f) / 12.0f;
}

float pqToLinear(float e)
{
    const float p = std::pow(std::max(e, 0.0f), 0.012683313f);
    const float den = 18.8515625f - 18.6875f * p;
    if (den <= 0.0f)
        return 0.0f;
    return std::pow(std::max(p - 0.8359375f, 0.0f) / den, 6.277395f);
}

float toneMapChannel(float x)
{
    if (x <= 0.7f)
        return x;
    const float over = x - 0.7f;
    return 0.7f + 0.3f * over / (over + 0.3f);
}

float srgbEncode(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    if (v <= 0.0031308f)
        return 12.92f * v;
    return 1.055f * std::pow(v, 0.41666666f) - 0.055f;
}

float srgbDecode(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    if (v <= 0.04045f)
        return v / 12.92f;
    return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

Vec3 displayTransform(const VideoColorInfo &info, Vec3 rgb)
{
    const std::int32_t mode = info.displayMode();
    if (mode == 0)
        return rgb;

    Vec3 linear;
    if (info.transfer == VideoColorInfo::kTransferHlg) {
        linear = mapEach(rgb, &hlgToScene);
        linear = {linear.r * kHlgGain, linear.g * kHlgGain, linear.b * kHlgGain};
    } else if (info.transfer == VideoColorInfo::kTransferPq) {
        linear = mapEach(rgb, &pqToLinear);
        linear = {linear.r * kPqGain, linear.g * kPqGain, linear.b * kPqGain};
    } else {
        linear = mapEach(rgb, &srgbDecode);
    }

    const ColorMatrix m = info.toGamut();
    Vec3 mapped{std::max(m[0] * linear.r + m[1] * linear.g + m[2] * linear.b, 0.0f),
                std::max(m[4] * linear.r + m[5] * linear.g + m[6] * linear.b, 0.0f),
                std::max(m[8] * linear.r + m[9] * linear.g + m[10] * linear.b, 0.0f)};
    if (mode >= 2)
        mapped = mapEach(mapped, &toneMapChannel);
    return mapEach(mapped, &srgbEncode);
}

} // namespace videoengine::detail
