#pragma once

#include <cstdint>

struct AVFrame;

namespace codec {

// How a decoded picture describes its colours: the ITU-T H.273 code points
// as FFmpeg reports them. The range keeps FFmpeg's numbering: 0 unspecified,
// 1 limited (video) range, 2 full range.
struct FrameColorInfo
{
    static constexpr std::int32_t kUnspecified = 2;  // matrix, primaries, transfer
    static constexpr std::int32_t kRangeUnspecified = 0;
    static constexpr std::int32_t kRangeLimited = 1;
    static constexpr std::int32_t kRangeFull = 2;

    std::int32_t matrixCoefficients = kUnspecified;
    std::int32_t range = kRangeUnspecified;
    std::int32_t colorPrimaries = kUnspecified;
    std::int32_t transferCharacteristics = kUnspecified;
};

// The picture's description; a null frame gives the unspecified values.
FrameColorInfo frameColorInfo(const AVFrame *frame);

} // namespace codec
