#pragma once

#include <array>
#include <cstdint>

namespace codec {
struct FrameColorInfo;
}

namespace videoengine {

// A 4 x 4 float matrix in row order, multiplied with a column (x, y, z, w).
using ColorMatrix = std::array<float, 16>;

// The colour description the renderer needs of a decoded picture: how to
// turn its samples into RGB, and how to bring its light and primaries to the
// canvas (SDR, BT.709 primaries, sRGB transfer).
struct VideoColorInfo
{
    enum class Matrix : std::int32_t {
        Bt601 = 0,
        Bt709 = 1,
        Bt2020 = 2,
        Smpte240M = 3,
        Fcc = 4,
    };

    static constexpr std::int32_t kTransferSdr = 0;
    static constexpr std::int32_t kTransferHlg = 1;
    static constexpr std::int32_t kTransferPq = 2;

    static constexpr std::int32_t kGamutBt709 = 0;
    static constexpr std::int32_t kGamutBt2020 = 1;
    static constexpr std::int32_t kGamutP3 = 2;

    // 0 plain SDR BT.709; 1 SDR with wide primaries; 2 HLG; 3 PQ.
    std::int32_t displayMode() const;
    // From (Y, Cb, Cr, 1), samples normalised to 0..1, to (R, G, B, 1).
    ColorMatrix toRgb() const;
    // From linear RGB in the picture's primaries to linear BT.709 RGB.
    ColorMatrix toGamut() const;

    Matrix matrix = Matrix::Bt709;
    bool fullRange = false;
    std::int32_t transfer = kTransferSdr;
    std::int32_t gamut = kGamutBt709;
};

// The description of a decoded picture `height` lines tall.
VideoColorInfo colorInfoFromFrame(const codec::FrameColorInfo &info, int height);

} // namespace videoengine
