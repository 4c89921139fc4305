#include "engine/videoengine/VideoColorInfo.h"

#include "engine/codec/FrameColorInfo.h"
#include "engine/videoengine/ColorTransfer.h"

namespace videoengine {

namespace {

constexpr ColorMatrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// ITU-R BT.2087: BT.2020 primaries to BT.709.
constexpr ColorMatrix kBt2020ToBt709 = {1.660491f, -0.587641f, -0.07285f, 0,   //
                                        -0.12455f, 1.1329f,    -0.008349f, 0,  //
                                        -0.018151f, -0.100579f, 1.11873f, 0,   //
                                        0,          0,          0,         1};

// P3 with a D65 white to BT.709.
constexpr ColorMatrix kP3ToBt709 = {1.22494f,   -0.22494f,  0,         0, //
                                    -0.042057f, 1.042057f,  0,         0, //
                                    -0.019638f, -0.078636f, 1.098273f, 0, //
                                    0,          0,          0,         1};

VideoColorInfo::Matrix matrixFor(std::int32_t coefficients, int height)
{
    switch (coefficients) {
    case 2:
        // Unspecified: standard definition pictures are BT.601.
        return height > 576 ? VideoColorInfo::Matrix::Bt709 : VideoColorInfo::Matrix::Bt601;
    case 4:
        return VideoColorInfo::Matrix::Fcc;
    case 5:
    case 6:
        return VideoColorInfo::Matrix::Bt601;
    case 7:
        return VideoColorInfo::Matrix::Smpte240M;
    case 9:
    case 10:
        return VideoColorInfo::Matrix::Bt2020;
    default:
        return VideoColorInfo::Matrix::Bt709;
    }
}

} // namespace

VideoColorInfo colorInfoFromFrame(const codec::FrameColorInfo &info, int height)
{
    VideoColorInfo result;
    result.matrix = matrixFor(info.matrixCoefficients, height);
    // Only a picture that says so is full range: untagged video is limited.
    result.fullRange = info.range == codec::FrameColorInfo::kRangeFull;
    if (info.transferCharacteristics == 18)
        result.transfer = VideoColorInfo::kTransferHlg;
    else if (info.transferCharacteristics == 16)
        result.transfer = VideoColorInfo::kTransferPq;
    if (info.colorPrimaries == 9)
        result.gamut = VideoColorInfo::kGamutBt2020;
    else if (info.colorPrimaries == 11 || info.colorPrimaries == 12)
        result.gamut = VideoColorInfo::kGamutP3;
    return result;
}

std::int32_t VideoColorInfo::displayMode() const
{
    if (transfer == kTransferHlg)
        return 2;
    if (transfer == kTransferPq)
        return 3;
    return gamut != kGamutBt709 ? 1 : 0;
}

ColorMatrix VideoColorInfo::toRgb() const
{
    const float kr = detail::krFor(matrix);
    const float kb = detail::kbFor(matrix);
    const float kg = 1.0f - kr - kb;
    float c = 1.0f;
    float d = 1.0f;
    float f = -128.0f / 255.0f;
    float g = 0.0f;
    if (!fullRange) {
        c = 255.0f / 219.0f;
        d = 255.0f / 224.0f;
        f = -128.0f / 224.0f;
        g = -16.0f / 219.0f;
    }
    const float gB = -2.0f * kb * (1.0f - kb) / kg;
    const float gR = -2.0f * kr * (1.0f - kr) / kg;
    const float crToR = 2.0f * (1.0f - kr);
    const float cbToB = 2.0f * (1.0f - kb);
    return {c, 0.0f,   d * crToR, crToR * f + g,        //
            c, d * gB, d * gR,    f * (gB + gR) + g,    //
            c, d * cbToB, 0.0f,   cbToB * f + g,        //
            0.0f, 0.0f, 0.0f,     1.0f};
}

ColorMatrix VideoColorInfo::toGamut() const
{
    if (gamut == kGamutBt2020)
        return kBt2020ToBt709;
    if (gamut == kGamutP3)
        return kP3ToBt709;
    return kIdentity;
}

} // namespace videoengine
