#include "engine/codec/Demuxer.h"
#include "engine/codec/FrameColorInfo.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/videoengine/ColorTransfer.h"
#include "engine/videoengine/VideoColorInfo.h"
#include "tests/engine/codec/support/MediaFixtures.h"
#include "tests/engine/videoengine/support/VideoMedia.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <cmath>
#include <string>

namespace {

using codec::FrameColorInfo;
using videoengine::VideoColorInfo;
using Matrix = VideoColorInfo::Matrix;

struct DescriptionCase
{
    const char *name;
    FrameColorInfo info; // matrix, range, primaries, transfer
    int height;
    Matrix matrix;
    bool fullRange;
    std::int32_t transfer;
    std::int32_t gamut;
    std::int32_t displayMode;
};

class ColorDescriptions : public ::testing::TestWithParam<DescriptionCase>
{
};

TEST_P(ColorDescriptions, FollowTheFramesCodePoints)
{
    const DescriptionCase &c = GetParam();
    const VideoColorInfo info = videoengine::colorInfoFromFrame(c.info, c.height);
    EXPECT_EQ(info.matrix, c.matrix);
    EXPECT_EQ(info.fullRange, c.fullRange);
    EXPECT_EQ(info.transfer, c.transfer);
    EXPECT_EQ(info.gamut, c.gamut);
    EXPECT_EQ(info.displayMode(), c.displayMode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorDescriptions,
    ::testing::Values(
        DescriptionCase{"unspecified_576_lines_is_bt601", {2, 0, 2, 2}, 576, Matrix::Bt601, false, 0, 0, 0},
        DescriptionCase{"unspecified_720_lines_is_bt709", {2, 0, 2, 2}, 720, Matrix::Bt709, false, 0, 0, 0},
        // FFmpeg's range 1 is limited, 0 says nothing: both are video range.
        DescriptionCase{"limited_range", {1, 1, 1, 1}, 1080, Matrix::Bt709, false, 0, 0, 0},
        DescriptionCase{"full_range", {5, 2, 1, 1}, 480, Matrix::Bt601, true, 0, 0, 0},
        DescriptionCase{"fcc", {4, 0, 2, 2}, 480, Matrix::Fcc, false, 0, 0, 0},
        DescriptionCase{"smpte_240m", {7, 0, 2, 2}, 1080, Matrix::Smpte240M, false, 0, 0, 0},
        DescriptionCase{"bt2020_ncl", {9, 1, 9, 14}, 2160, Matrix::Bt2020, false, 0, 1, 1},
        DescriptionCase{"hlg_bt2020", {9, 1, 9, 18}, 2160, Matrix::Bt2020, false, 1, 1, 2},
        DescriptionCase{"pq_whatever_primaries", {9, 1, 1, 16}, 2160, Matrix::Bt2020, false, 2, 0, 3},
        DescriptionCase{"p3_sdr", {1, 1, 12, 1}, 1080, Matrix::Bt709, false, 0, 2, 1},
        DescriptionCase{"p3_dci", {1, 1, 11, 1}, 1080, Matrix::Bt709, false, 0, 2, 1},
        DescriptionCase{"primaries_10_are_bt709", {1, 1, 10, 1}, 1080, Matrix::Bt709, false, 0, 0, 0},
        DescriptionCase{"unknown_matrix_is_bt709", {99, 1, 1, 1}, 480, Matrix::Bt709, false, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ColorMatrices, ConvertLimitedBt709AndFullRange)
{
    VideoColorInfo limited;
    const videoengine::ColorMatrix m = limited.toRgb();
    EXPECT_NEAR(m[0], 1.1643835f, 1e-6);
    EXPECT_NEAR(m[1], 0.0f, 1e-7);
    EXPECT_NEAR(m[2], 1.7927411f, 1e-6);
    EXPECT_NEAR(m[3], -0.9729452f, 1e-6);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[15], 1.0f);

    // Limited black and white land on 0 and 1; mid grey has no colour.
    const auto apply = [&m](float y, float cb, float cr, int row) {
        return m[row * 4] * y + m[row * 4 + 1] * cb + m[row * 4 + 2] * cr + m[row * 4 + 3];
    };
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(apply(16.0f / 255, 128.0f / 255, 128.0f / 255, row), 0.0f, 1e-5);
        EXPECT_NEAR(apply(235.0f / 255, 128.0f / 255, 128.0f / 255, row), 1.0f, 1e-5);
    }

    VideoColorInfo full;
    full.fullRange = true;
    full.matrix = Matrix::Bt601;
    const videoengine::ColorMatrix f = full.toRgb();
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_NEAR(f[2], 2.0f * (1.0f - 0.299f), 1e-6);
    EXPECT_NEAR(f[0] * 1.0f + f[3] + f[2] * (128.0f / 255), 1.0f, 1e-5);

    VideoColorInfo wide;
    wide.gamut = VideoColorInfo::kGamutBt2020;
    EXPECT_NEAR(wide.toGamut()[0], 1.660491f, 1e-6);
    EXPECT_NEAR(wide.toGamut()[10], 1.11873f, 1e-6);
    wide.gamut = VideoColorInfo::kGamutP3;
    EXPECT_NEAR(wide.toGamut()[5], 1.042057f, 1e-6);
    wide.gamut = 7;
    EXPECT_EQ(wide.toGamut()[0], 1.0f);
    EXPECT_EQ(wide.toGamut()[1], 0.0f);
}

TEST(ColorCurves, MatchTheirStandards)
{
    using namespace videoengine::detail;
    struct Point
    {
        const char *name;
        float (*curve)(float);
        float in;
        float out;
    };
    const Point points[] = {
        {"tone_map_keeps_0.7", &toneMapChannel, 0.7f, 0.7f},
        {"tone_map_compresses_1.0", &toneMapChannel, 1.0f, 0.85f},
        {"tone_map_below_knee", &toneMapChannel, 0.2f, 0.2f},
        {"pq_peak", &pqToLinear, 1.0f, 1.0f},
        {"pq_zero", &pqToLinear, 0.0f, 0.0f},
        {"hlg_half", &hlgToScene, 0.5f, 1.0f / 12.0f},
        {"hlg_negative_is_zero", &hlgToScene, -0.2f, 0.0f},
        {"hlg_peak", &hlgToScene, 1.0f, 1.0f},
        {"srgb_encode_linear_toe", &srgbEncode, 0.001f, 0.01292f},
        {"srgb_encode_clamps", &srgbEncode, 1.5f, 1.0f},
        {"srgb_decode_clamps_below", &srgbDecode, -0.5f, 0.0f},
    };
    for (const Point &p : points)
        EXPECT_NEAR(p.curve(p.in), p.out, 2e-5) << p.name;
    EXPECT_LT(toneMapChannel(100.0f), 1.0f);
    EXPECT_GT(toneMapChannel(100.0f), 0.99f);

    for (float x = 0.0f; x <= 1.0f; x += 0.03125f)
        EXPECT_NEAR(srgbEncode(srgbDecode(x)), x, 1e-5) << x;
    EXPECT_NEAR(krFor(static_cast<Matrix>(9)), 0.2126f, 0.0f);
    EXPECT_NEAR(kbFor(Matrix::Bt2020), 0.0593f, 0.0f);
}

TEST(ColorCurves, OnlyPlainSdrLeavesOutOfRangeValuesAlone)
{
    using videoengine::Vec3;
    using videoengine::detail::displayTransform;
    const Vec3 outside{-0.25f, 1.5f, 0.5f};

    VideoColorInfo plain;
    const Vec3 same = displayTransform(plain, outside);
    EXPECT_EQ(same.r, -0.25f);
    EXPECT_EQ(same.g, 1.5f);
    EXPECT_EQ(same.b, 0.5f);

    for (const std::int32_t transfer : {VideoColorInfo::kTransferSdr, VideoColorInfo::kTransferHlg,
                                        VideoColorInfo::kTransferPq}) {
        VideoColorInfo other;
        other.transfer = transfer;
        other.gamut = VideoColorInfo::kGamutBt2020;
        const Vec3 out = displayTransform(other, outside);
        for (const float v : {out.r, out.g, out.b}) {
            EXPECT_GE(v, 0.0f) << "transfer " << transfer;
            EXPECT_LE(v, 1.0f) << "transfer " << transfer;
        }
    }

    // Wide primaries without HDR: a grey stays grey through decode, gamut and encode.
    VideoColorInfo p3;
    p3.gamut = VideoColorInfo::kGamutP3;
    const Vec3 grey = displayTransform(p3, Vec3{0.5f, 0.5f, 0.5f});
    EXPECT_NEAR(grey.r, 0.5f, 1e-4);
    EXPECT_NEAR(grey.g, 0.5f, 1e-4);
    EXPECT_NEAR(grey.b, 0.5f, 1e-4);
}

TEST(FrameColorInfo, ReadsTheDecodersReportAndUntaggedVideoIsLimited)
{
    const FrameColorInfo none = codec::frameColorInfo(nullptr);
    EXPECT_EQ(none.matrixCoefficients, 2);
    EXPECT_EQ(none.range, 0);
    EXPECT_EQ(none.colorPrimaries, 2);
    EXPECT_EQ(none.transferCharacteristics, 2);

    fixtures::TempFolder folder;
    const std::string path = folder.file("untagged.mp4");
    videomedia::ClipSpec spec;
    spec.durationMs = 200;
    spec.audio = false;
    std::string error;
    ASSERT_TRUE(videomedia::writeClip(path, spec, &error)) << error;

    codec::Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    codec::VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(demuxer.formatContext(), demuxer.videoStream(), codec::HardwarePreference::Software, false));
    AVPacket *packet = av_packet_alloc();
    codec::VideoFrameRef frame;
    int result = codec::VideoDecoder::kNoFrame;
    while (result != codec::VideoDecoder::kFrame && demuxer.readPacket(packet)) {
        if (packet->stream_index == demuxer.videoStream().index)
            decoder.sendPacket(packet);
        result = decoder.receiveFrame(&frame);
    }
    if (result != codec::VideoDecoder::kFrame) {
        decoder.sendEndOfStream();
        result = decoder.receiveFrame(&frame);
    }
    av_packet_free(&packet);
    ASSERT_EQ(result, codec::VideoDecoder::kFrame);

    const FrameColorInfo reported = codec::frameColorInfo(frame.frame);
    EXPECT_EQ(reported.range, FrameColorInfo::kRangeUnspecified);
    const VideoColorInfo info = videoengine::colorInfoFromFrame(reported, spec.height);
    EXPECT_FALSE(info.fullRange) << "an untagged picture would show lifted blacks as full range";
    EXPECT_EQ(info.matrix, Matrix::Bt601);
}

} // namespace
