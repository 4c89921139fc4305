#include "engine/codec/RgbaConverter.h"
#include "engine/codec/SwsFallback.h"
#include "engine/codec/TransferHardwareFrame.h"
#include "engine/codec/VideoFrameRef.h"
#include "tests/engine/codec/FramesTestSupport.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

using codec::FieldScan;
using codec::SwsContextCache;
using codec::VideoFrameRef;

// A reference owning a software frame made by the test support.
VideoFrameRef softwareRef(int format, int width, int height, int range = AVCOL_RANGE_MPEG,
                          int space = AVCOL_SPC_UNSPECIFIED)
{
    VideoFrameRef ref;
    ref.frame = framestest::makeSoftwareFrame(format, width, height, range, space);
    return ref;
}

TEST(VideoFrameRef, MovingHandsTheFrameOverAndAdoptSharesTheBuffers)
{
    VideoFrameRef source = softwareRef(AV_PIX_FMT_YUV420P, 64, 32);
    ASSERT_FALSE(source.empty());
    source.presentationNs = 40'000'000;
    source.timelineNs = 90'000'000;
    source.fieldScan = FieldScan{FieldScan::Mode::Bob, false, 20'000'000};
    AVFrame *original = source.frame;

    VideoFrameRef moved(std::move(source));
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(moved.frame, original);
    EXPECT_EQ(moved.timelineNs, 90'000'000);
    EXPECT_EQ(moved.fieldScan.mode, FieldScan::Mode::Bob);

    VideoFrameRef assigned = softwareRef(AV_PIX_FMT_NV12, 16, 16);
    assigned = std::move(moved); // frees the NV12 frame it held (ASan sees a leak otherwise)
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(assigned.frame, original);
    EXPECT_EQ(assigned.presentationNs, 40'000'000);

    // A second reference keeps the picture alive after the first is gone.
    VideoFrameRef shared;
    shared.adopt(assigned.frame);
    ASSERT_FALSE(shared.empty());
    EXPECT_NE(shared.frame, assigned.frame);
    EXPECT_EQ(shared.frame->data[0], assigned.frame->data[0]);
    const std::uint8_t firstByte = assigned.frame->data[0][0];
    assigned.reset();
    EXPECT_TRUE(assigned.empty());
    EXPECT_EQ(shared.frame->data[0][0], firstByte);

    // Adopting its own frame keeps it; adopting nothing empties.
    shared.adopt(shared.frame);
    ASSERT_FALSE(shared.empty());
    EXPECT_EQ(shared.frame->data[0][0], firstByte);
    shared.adopt(nullptr);
    EXPECT_TRUE(shared.empty());
}

// An odd last column and row are dropped; nothing is read or written past
// either picture (run under AddressSanitizer).
TEST(SwsFallback, OddSizedFrameConvertsToTheEvenNv12Picture)
{
    VideoFrameRef source = softwareRef(AV_PIX_FMT_YUV422P, 1919, 1081);
    ASSERT_FALSE(source.empty());
    source.presentationNs = 1'000'000'000;
    source.timelineNs = 3'000'000'000;
    source.fieldScan = FieldScan{FieldScan::Mode::Adaptive, false, 20'000'000};

    codec::SwsFallback fallback;
    VideoFrameRef out;
    ASSERT_TRUE(fallback.toNv12Frame(source, out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.frame->format, AV_PIX_FMT_NV12);
    EXPECT_EQ(out.frame->width, 1918);
    EXPECT_EQ(out.frame->height, 1080);
    EXPECT_EQ(out.presentationNs, 1'000'000'000);
    EXPECT_EQ(out.timelineNs, 3'000'000'000);
    EXPECT_EQ(out.fieldScan.mode, FieldScan::Mode::Adaptive);
    EXPECT_FALSE(out.fieldScan.topFieldFirst);

    // Same size, limited range in and out: luma passes through unchanged.
    const AVFrame *in = source.frame;
    for (int y : {0, 539, 1079})
        for (int x : {0, 958, 1917})
            ASSERT_EQ(out.frame->data[0][y * out.frame->linesize[0] + x], in->data[0][y * in->linesize[0] + x])
                << "at " << x << "," << y;

    std::vector<std::uint8_t> luma(3, 0xEE);
    std::vector<std::uint8_t> chroma;
    ASSERT_TRUE(fallback.toNv12(in, luma, chroma));
    EXPECT_EQ(luma.size(), 1918u * 1080u);
    EXPECT_EQ(chroma.size(), 1918u * 540u);
    EXPECT_EQ(luma[1079 * 1918 + 1917], in->data[0][1079 * in->linesize[0] + 1917]);
    EXPECT_EQ(0, std::memcmp(chroma.data(), out.frame->data[1], 1918)); // same first chroma row
    EXPECT_EQ(fallback.cache().createdCount(), 1) << "toNv12 and toNv12Frame share the context";
}

TEST(SwsFallback, FramesWithoutAWholeChromaPairFailAndLeaveOutEmpty)
{
    codec::SwsFallback fallback;
    for (auto [width, height] : {std::pair{1, 1}, std::pair{1, 64}, std::pair{64, 1}}) {
        VideoFrameRef tiny = softwareRef(AV_PIX_FMT_YUV420P, width, height);
        ASSERT_FALSE(tiny.empty());
        VideoFrameRef out = softwareRef(AV_PIX_FMT_NV12, 16, 16);
        out.presentationNs = 5;
        EXPECT_FALSE(fallback.toNv12Frame(tiny, out)) << width << "x" << height;
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(out.presentationNs, 0);
        std::vector<std::uint8_t> luma;
        std::vector<std::uint8_t> chroma;
        EXPECT_FALSE(fallback.toNv12(tiny.frame, luma, chroma));
    }
    VideoFrameRef empty;
    VideoFrameRef out;
    EXPECT_FALSE(fallback.toNv12Frame(empty, out));

    // Converting a reference into itself replaces it with the NV12 picture.
    VideoFrameRef self = softwareRef(AV_PIX_FMT_YUV444P, 33, 17);
    self.presentationNs = 77;
    ASSERT_TRUE(fallback.toNv12Frame(self, self));
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.frame->format, AV_PIX_FMT_NV12);
    EXPECT_EQ(self.frame->width, 32);
    EXPECT_EQ(self.presentationNs, 77);
}

// The cache keeps one context while the key stays and replaces it when the
// key changes: a running video converts without rebuilding, and alternating
// streams cost one rebuild each time (never more than one context held).
TEST(SwsContextCache, ReusesTheContextForOneKeyAndHoldsOnlyTheLast)
{
    codec::SwsFallback fallback;
    VideoFrameRef limited = softwareRef(AV_PIX_FMT_YUV422P, 320, 240, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709);
    VideoFrameRef limitedAgain = softwareRef(AV_PIX_FMT_YUV422P, 320, 240, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709);
    VideoFrameRef full = softwareRef(AV_PIX_FMT_YUV422P, 320, 240, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709);
    VideoFrameRef out;

    std::set<const std::uint8_t *> pictureBuffers;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(fallback.toNv12Frame(limited, out));
        pictureBuffers.insert(out.frame->data[0]);
        ASSERT_TRUE(fallback.toNv12Frame(limitedAgain, out));
        pictureBuffers.insert(out.frame->data[0]);
    }
    EXPECT_EQ(fallback.cache().createdCount(), 1);
    // The previous picture is released as the next is made: two buffers
    // take turns instead of a new one per frame.
    EXPECT_LE(pictureBuffers.size(), 2u);

    ASSERT_TRUE(fallback.toNv12Frame(full, out));
    EXPECT_EQ(fallback.cache().createdCount(), 2);
    // A full-range source stays full range: no range conversion.
    EXPECT_EQ(out.frame->color_range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(fallback.cache().rangeConversion(), SwsContextCache::NoRangeConversion);

    ASSERT_TRUE(fallback.toNv12Frame(limited, out));
    EXPECT_EQ(fallback.cache().createdCount(), 3) << "only the last key is kept";

    SwsContextCache cache;
    SwsContextCache::Key invalid;
    invalid.width = 16;
    invalid.height = 16;
    invalid.sourceFormat = AV_PIX_FMT_YUV420P;
    invalid.destinationFormat = -1;
    EXPECT_EQ(cache.acquire(invalid), nullptr);
    EXPECT_FALSE(cache.hasContext());
    EXPECT_EQ(cache.key().width, 0);
    EXPECT_EQ(cache.createdCount(), 0);
}

TEST(SwsFallback, RgbSourceUsesBt601AndIsTaggedSo)
{
    codec::SwsFallback fallback;
    VideoFrameRef rgb = softwareRef(AV_PIX_FMT_RGB24, 64, 48, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709);
    bool sourceIsRgb = false;
    EXPECT_NE(fallback.contextFor(rgb.frame, 64, 48, &sourceIsRgb), nullptr);
    EXPECT_TRUE(sourceIsRgb);
    EXPECT_EQ(fallback.cache().key().colorSpace, AVCOL_SPC_UNSPECIFIED);

    VideoFrameRef out;
    ASSERT_TRUE(fallback.toNv12Frame(rgb, out));
    EXPECT_EQ(out.frame->colorspace, AVCOL_SPC_SMPTE170M);

    // A converted picture outlives the converter whose buffers it uses.
    VideoFrameRef kept;
    {
        codec::SwsFallback shortLived;
        ASSERT_TRUE(shortLived.toNv12Frame(rgb, kept));
    }
    EXPECT_EQ(0, std::memcmp(kept.frame->data[0], out.frame->data[0], 64));

    VideoFrameRef yuv = softwareRef(AV_PIX_FMT_YUV420P, 64, 48);
    EXPECT_NE(fallback.contextFor(yuv.frame, 64, 48, &sourceIsRgb), nullptr);
    EXPECT_FALSE(sourceIsRgb);
}

TEST(RgbaConverter, LimitedSourceIsExpandedToFullRangeRgba)
{
    codec::RgbaConverter converter;
    VideoFrameRef source = softwareRef(AV_PIX_FMT_YUV420P, 31, 17);
    // Limited-range black and white in the luma, neutral chroma.
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x)
            source.frame->data[0][y * source.frame->linesize[0] + x] = x < 16 ? 16 : 235;
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < 9; ++y)
            std::memset(source.frame->data[plane] + y * source.frame->linesize[plane], 128, 16);

    std::vector<std::uint8_t> rgba(7);
    ASSERT_TRUE(converter.toRgba(source.frame, &rgba));
    ASSERT_EQ(rgba.size(), 31u * 17u * 4u);
    EXPECT_EQ(converter.cache().rangeConversion(), SwsContextCache::LimitedToFull);
    EXPECT_LE(rgba[0], 2);                   // black pixel, red
    EXPECT_GE(rgba[(16 * 31 + 30) * 4], 253); // white pixel in the last row
    EXPECT_EQ(rgba[3], 255);                 // opaque

    EXPECT_FALSE(converter.toRgba(source.frame, nullptr));
    VideoFrameRef unknown = softwareRef(AV_PIX_FMT_YUV420P, 8, 8);
    unknown.frame->format = AV_PIX_FMT_NONE;
    EXPECT_FALSE(converter.toRgba(unknown.frame, &rgba));
}

// Conversions never touch a hardware frame's planes; a hardware frame goes
// through transferHardwareFrame, and only a hardware frame does.
TEST(FrameConversions, HardwareAndSoftwareFramesTakeTheirOwnRoads)
{
    framestest::FakeHardwareFrame hardware(64, 64, AV_PIX_FMT_NV12);
    ASSERT_NE(hardware.frame(), nullptr);
    VideoFrameRef hardwareRef;
    hardwareRef.adopt(hardware.frame());
    ASSERT_FALSE(hardwareRef.empty());

    codec::RgbaConverter converter;
    std::vector<std::uint8_t> rgba;
    EXPECT_FALSE(converter.toRgba(hardware.frame(), &rgba));
    codec::SwsFallback fallback;
    VideoFrameRef out;
    EXPECT_FALSE(fallback.toNv12Frame(hardwareRef, out));
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chroma;
    EXPECT_FALSE(fallback.toNv12(hardware.frame(), luma, chroma));

    VideoFrameRef software = softwareRef(AV_PIX_FMT_YUV420P, 16, 16);
    VideoFrameRef copy = softwareRef(AV_PIX_FMT_NV12, 16, 16);
    copy.timelineNs = 9;
    EXPECT_FALSE(codec::transferHardwareFrame(software, copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.timelineNs, 0);
    EXPECT_FALSE(codec::transferHardwareFrame(VideoFrameRef{}, copy));
}

} // namespace
