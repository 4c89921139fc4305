#include "modules/video/runtime/HardwareFrameTextures.h"
#include "modules/video/runtime/PlanePacking.h"
#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/UploadVideoFrame.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/engine/codec/FramesTestSupport.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/runtime/MessageCapture.h"

#include "engine/videoengine/FrameRefs.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using video::PlaneTexture;
using video::UploadPath;
using video::YuvVideoMaterial;

int byteAt(const QByteArray &bytes, qsizetype at)
{
    return static_cast<unsigned char>(bytes.at(at));
}

int sample16At(const QByteArray &bytes, qsizetype at)
{
    return byteAt(bytes, at) | (byteAt(bytes, at + 1) << 8);
}

TEST(PlanePacking, RowsArePackedTightlyAndBadInputGivesNothing)
{
    const std::uint8_t plane[] = {1, 2, 3, 99, 4, 5, 6, 99};
    EXPECT_EQ(video::detail::packPlane(plane, 4, 3, 2), QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    const std::uint8_t u[] = {10, 11, 0, 12, 13, 0};
    const std::uint8_t v[] = {20, 21, 22, 23};
    EXPECT_EQ(video::detail::interleaveChroma(u, 3, v, 2, 2, 2), QByteArray("\x0a\x14\x0b\x15\x0c\x16\x0d\x17", 8));
    // 10-bit 1023 and 1 shifted by 6, little-endian.
    const std::uint8_t deep[] = {0xff, 0x03, 0x01, 0x00};
    EXPECT_EQ(video::detail::packPlane16(deep, 4, 2, 1, 6), QByteArray("\xc0\xff\x40\x00", 4));
    EXPECT_EQ(video::detail::interleaveChroma16(deep, 4, deep + 2, 4, 1, 1, 6), QByteArray("\xc0\xff\x40\x00", 4));

    struct Bad
    {
        const char *what;
        QByteArray result;
    };
    const Bad bad[] = {
        {"null source", video::detail::packPlane(nullptr, 4, 3, 2)},
        {"zero stride", video::detail::packPlane(plane, 0, 3, 2)},
        {"no rows", video::detail::packPlane(plane, 4, 3, 0)},
        {"null v", video::detail::interleaveChroma(u, 3, nullptr, 2, 2, 2)},
        {"zero width", video::detail::interleaveChroma(u, 3, v, 2, 0, 2)},
        {"shift 16", video::detail::packPlane16(deep, 4, 2, 1, 16)},
        {"negative shift", video::detail::interleaveChroma16(deep, 4, deep, 4, 1, 1, -1)},
    };
    for (const Bad &c : bad)
        EXPECT_TRUE(c.result.isEmpty()) << c.what;
}

// Each supported kind of software frame: the planes the material gets.
TEST(FrameUpload, SoftwareFramesBecomeTightPlanes)
{
    struct Case
    {
        const char *what;
        int format;
        int width, height, padding, range;
        QSize luma;
        qint64 lumaBytes;
        QSize chroma;
        qint64 chromaBytes;
        YuvVideoMaterial::SampleFormat sample;
        int zeroCopies;
        UploadPath path;
    };
    const Case cases[] = {
        {"yuv420p odd", AV_PIX_FMT_YUV420P, 1921, 1081, 0, 1, {1920, 1080}, 1920 * 1080, {960, 540}, 1920 * 540,
         YuvVideoMaterial::Samples8, 0, UploadPath::Direct},
        {"yuvj420p", AV_PIX_FMT_YUVJ420P, 64, 32, 0, 2, {64, 32}, 2048, {32, 16}, 1024, YuvVideoMaterial::Samples8, 0,
         UploadPath::Direct},
        {"nv12 tight", AV_PIX_FMT_NV12, 64, 32, 0, 1, {64, 32}, 2048, {32, 16}, 1024, YuvVideoMaterial::Samples8, 1,
         UploadPath::Direct},
        {"nv12 padded", AV_PIX_FMT_NV12, 64, 32, 32, 1, {64, 32}, 2048, {32, 16}, 1024, YuvVideoMaterial::Samples8, 0,
         UploadPath::Direct},
        {"nv16", AV_PIX_FMT_NV16, 64, 32, 0, 1, {64, 32}, 2048, {32, 32}, 2048, YuvVideoMaterial::Samples8, 1,
         UploadPath::Direct},
        {"yuv420p10le", AV_PIX_FMT_YUV420P10LE, 64, 32, 0, 1, {64, 32}, 4096, {32, 16}, 2048,
         YuvVideoMaterial::Samples16, 0, UploadPath::Direct},
        {"rgb24 through swscale", AV_PIX_FMT_RGB24, 64, 32, 0, 0, {64, 32}, 2048, {32, 16}, 1024,
         YuvVideoMaterial::Samples8, 0, UploadPath::Converted},
        {"odd 3x3", AV_PIX_FMT_YUV420P, 3, 3, 0, 1, {2, 2}, 4, {1, 1}, 2, YuvVideoMaterial::Samples8, 0,
         UploadPath::Direct},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        codec::VideoFrameRef frame = canvastest::makeFrame(c.format, c.width, c.height, c.padding, c.range);
        ASSERT_FALSE(frame.empty());
        for (int plane = 0; plane < 3 && frame.frame->data[plane]; ++plane)
            canvastest::fillPlane(frame, plane, [plane](int x, int y) { return (plane * 50 + x + 3 * y) % 200; });
        YuvVideoMaterial material;
        ASSERT_TRUE(video::uploadVideoFrame(frame, &material));
        EXPECT_EQ(material.frameSize(), c.luma);
        EXPECT_EQ(material.luma()->size(), c.luma);
        EXPECT_EQ(material.luma()->pendingBytes().size(), c.lumaBytes);
        EXPECT_EQ(material.chroma()->size(), c.chroma);
        EXPECT_EQ(material.chroma()->pendingBytes().size(), c.chromaBytes);
        EXPECT_EQ(material.sampleFormat(), c.sample);
        EXPECT_EQ(material.luma()->format(), c.sample == YuvVideoMaterial::Samples16 ? QRhiTexture::R16 : QRhiTexture::R8);
        EXPECT_EQ(material.zeroCopyCount, c.zeroCopies);
        EXPECT_EQ(material.luma()->holdsKeepAlive(), c.zeroCopies == 1);
        EXPECT_EQ(material.lastUploadPath, c.path);
        EXPECT_TRUE(material.luma()->uploadPending());

        if (c.path != UploadPath::Direct || c.sample != YuvVideoMaterial::Samples8)
            continue;
        // The last row's first and last luma samples land where the tight
        // layout puts them, whatever the source stride.
        const QByteArray &luma = material.luma()->pendingBytes();
        const int w = c.luma.width();
        const int h = c.luma.height();
        EXPECT_EQ(byteAt(luma, qsizetype(h - 1) * w), canvastest::sampleAt(frame, 0, 0, h - 1));
        EXPECT_EQ(byteAt(luma, qsizetype(h) * w - 1), canvastest::sampleAt(frame, 0, w - 1, h - 1));
        const QByteArray &chroma = material.chroma()->pendingBytes();
        const int rows = c.chroma.height();
        if (c.format == AV_PIX_FMT_YUV420P || c.format == AV_PIX_FMT_YUVJ420P) {
            EXPECT_EQ(byteAt(chroma, qsizetype(rows - 1) * w), canvastest::sampleAt(frame, 1, 0, rows - 1));
            EXPECT_EQ(byteAt(chroma, qsizetype(rows - 1) * w + 1), canvastest::sampleAt(frame, 2, 0, rows - 1));
        } else {
            EXPECT_EQ(byteAt(chroma, qsizetype(rows) * w - 1), canvastest::sampleAt(frame, 1, w - 1, rows - 1));
        }
    }
}

TEST(FrameUpload, TenBitSamplesAreMsbAligned)
{
    codec::VideoFrameRef frame = canvastest::makeFrame(AV_PIX_FMT_YUV420P10LE, 16, 8);
    canvastest::fillPlane(frame, 0, [](int x, int) { return x == 0 ? 1023 : 64; });
    canvastest::fillPlane(frame, 1, [](int, int) { return 512; });
    canvastest::fillPlane(frame, 2, [](int, int) { return 1023; });
    YuvVideoMaterial material;
    ASSERT_TRUE(video::uploadVideoFrame(frame, &material));
    EXPECT_EQ(sample16At(material.luma()->pendingBytes(), 0), 65472);
    EXPECT_EQ(sample16At(material.luma()->pendingBytes(), 2), 64 << 6);
    EXPECT_EQ(sample16At(material.chroma()->pendingBytes(), 0), 512 << 6);
    EXPECT_EQ(sample16At(material.chroma()->pendingBytes(), 2), 65472);
}

TEST(FrameUpload, TheSamePictureTwiceUploadsNothing)
{
    codec::VideoFrameRef frame = canvastest::solidFrame(32, 16, 100, 128, 128);
    YuvVideoMaterial material;
    ASSERT_TRUE(video::uploadVideoFrame(frame, &material));
    const char *bytes = material.luma()->pendingBytes().constData();
    codec::VideoFrameRef again = videoengine::sharePicture(frame);
    ASSERT_TRUE(video::uploadVideoFrame(again, &material));
    EXPECT_EQ(material.repeatCount, 1);
    EXPECT_EQ(material.luma()->pendingBytes().constData(), bytes);

    // Another picture of the same size is uploaded.
    codec::VideoFrameRef other = canvastest::solidFrame(32, 16, 100, 128, 128);
    ASSERT_TRUE(video::uploadVideoFrame(other, &material));
    EXPECT_EQ(material.repeatCount, 1);
    EXPECT_NE(material.luma()->pendingBytes().constData(), bytes);
}

// The one-shot warnings are process-wide: this test owns the "too small"
// and "pixel format" ones.
TEST(FrameUpload, FramesThatCannotBeShownWarnOnceAndKeepThePicture)
{
    MessageCapture messages;
    YuvVideoMaterial material;
    codec::VideoFrameRef good = canvastest::solidFrame(8, 8, 50, 128, 128);
    ASSERT_TRUE(video::uploadVideoFrame(good, &material));

    EXPECT_FALSE(video::uploadVideoFrame(canvastest::makeFrame(AV_PIX_FMT_YUV420P, 1, 1), &material));
    EXPECT_FALSE(video::uploadVideoFrame(canvastest::makeFrame(AV_PIX_FMT_YUV420P, 3, 1), &material));
    EXPECT_FALSE(video::uploadVideoFrame(canvastest::makeFrame(AV_PIX_FMT_UYYVYY411, 8, 8), &material));
    EXPECT_FALSE(video::uploadVideoFrame(canvastest::makeFrame(AV_PIX_FMT_UYYVYY411, 8, 8), &material));
    EXPECT_FALSE(video::uploadVideoFrame(codec::VideoFrameRef{}, &material));
    EXPECT_FALSE(video::uploadVideoFrame(good, nullptr));

    const auto warnings = messages.on(QStringLiteral("hvx.av.render"));
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[0].type, QtWarningMsg);
    EXPECT_EQ(warnings[0].text,
              QStringLiteral("uploadVideoFrame: 1x1 is too small to render even after cropping to even — frames skipped"));
    EXPECT_EQ(warnings[1].text, QStringLiteral("uploadVideoFrame: cannot render pixel format uyyvyy411 (%1) — frames skipped")
                                    .arg(int(AV_PIX_FMT_UYYVYY411)));
    EXPECT_EQ(material.frameSize(), QSize(8, 8));
    EXPECT_EQ(material.lastUploadPath, UploadPath::Direct);
}

// Read-back doubles: one gives a copy too small to show, one a good copy,
// one fails.
bool tinyCopy(const codec::VideoFrameRef &, codec::VideoFrameRef &out)
{
    out = canvastest::makeFrame(AV_PIX_FMT_NV12, 1, 1);
    return true;
}

bool goodCopy(const codec::VideoFrameRef &, codec::VideoFrameRef &out)
{
    out = canvastest::solidFrame(16, 16, 200, 128, 128);
    return true;
}

class HardwareUpload : public ::testing::Test
{
protected:
    void TearDown() override { video::detail::setHardwareTransfer(nullptr); }
};

TEST_F(HardwareUpload, AReadBackCountsOnlyWhenItsCopyIsShown)
{
    framestest::FakeHardwareFrame hardware(16, 16, AV_PIX_FMT_NV12);
    codec::VideoFrameRef frame;
    frame.adopt(hardware.frame());
    ASSERT_FALSE(frame.empty());
    EXPECT_FALSE(video::HardwareFrameTextures::describe(frame).ok);

    YuvVideoMaterial material;
    ASSERT_TRUE(video::uploadVideoFrame(canvastest::solidFrame(8, 8, 50, 128, 128), &material));

    video::detail::setHardwareTransfer(&tinyCopy);
    EXPECT_FALSE(video::uploadVideoFrame(frame, &material));
    EXPECT_EQ(material.readbackCount, 0);
    EXPECT_EQ(material.lastUploadPath, UploadPath::Direct);
    EXPECT_EQ(material.frameSize(), QSize(8, 8));

    video::detail::setHardwareTransfer(&goodCopy);
    EXPECT_TRUE(video::uploadVideoFrame(frame, &material));
    EXPECT_EQ(material.readbackCount, 1);
    EXPECT_EQ(material.lastUploadPath, UploadPath::Readback);
    EXPECT_EQ(material.frameSize(), QSize(16, 16));
}

TEST_F(HardwareUpload, AnUntransferableFrameFailsAndWarnsOnce)
{
    MessageCapture messages;
    framestest::FakeHardwareFrame hardware(16, 16, AV_PIX_FMT_NV12);
    codec::VideoFrameRef frame;
    frame.adopt(hardware.frame());
    YuvVideoMaterial material;
    // The real transfer: a surface of no device cannot be read back.
    EXPECT_FALSE(video::uploadVideoFrame(frame, &material));
    EXPECT_FALSE(video::uploadVideoFrame(frame, &material));
    EXPECT_EQ(material.readbackCount, 0);
    EXPECT_EQ(material.lastUploadPath, UploadPath::None);
    const auto warnings = messages.on(QStringLiteral("hvx.av.render"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].text, QStringLiteral("uploadVideoFrame: a hardware surface could neither be sampled nor "
                                               "read back — frames skipped"));
}

TEST(HardwareFrameTextures, NothingCanBeWrappedOnThisPlatform)
{
    codec::VideoFrameRef software = canvastest::solidFrame(8, 8, 50, 128, 128);
    const video::HardwareSurface surface = video::HardwareFrameTextures::describe(software);
    EXPECT_FALSE(surface.ok);
    EXPECT_EQ(surface.lumaSize, QSize(-1, -1));
    video::HardwareFrameTextures textures;
    video::NativePlane luma;
    video::NativePlane chroma;
    EXPECT_FALSE(textures.acquire(nullptr, software, &luma, &chroma));
    EXPECT_EQ(textures.acquireFailures(), 0);
    EXPECT_TRUE(video::HardwareFrameTextures::finalizeNativePlaneView(nullptr, nullptr, 1, true));
}

TEST(PlaneTexture, PatchesOutsideThePlaneOrOfTheWrongSizeAreIgnored)
{
    PlaneTexture plane(QRhiTexture::RG8);
    plane.patch({0, 0}, QByteArray(8, 'x'), {2, 2}); // no size yet
    plane.setData(QByteArray(4 * 4 * 2, 'a'), {4, 4});
    plane.patch({2, 2}, QByteArray(8, 'x'), {2, 2});
    plane.patch({3, 2}, QByteArray(8, 'x'), {2, 2}); // one texel past the right edge
    plane.patch({0, 0}, QByteArray(9, 'x'), {2, 2}); // one byte too many
    plane.patch({-1, 0}, QByteArray(8, 'x'), {2, 2});
    ASSERT_EQ(plane.patches().size(), 1);
    EXPECT_EQ(plane.patches()[0].at, QPoint(2, 2));

    // New data drops the queued patches; a native texture ignores patches.
    plane.setData(QByteArray(4 * 4 * 2, 'b'), {4, 4});
    EXPECT_TRUE(plane.patches().isEmpty());
    plane.setNativeTexture(7, {4, 4}, 0, 0);
    EXPECT_TRUE(plane.pendingBytes().isEmpty());
    EXPECT_FALSE(plane.uploadPending());
    EXPECT_TRUE(plane.nativeDirty());
    plane.patch({0, 0}, QByteArray(8, 'x'), {2, 2});
    EXPECT_TRUE(plane.patches().isEmpty());

    EXPECT_EQ(PlaneTexture::packedBytes(QRhiTexture::RGBA8, {3, 2}), 24);
    EXPECT_EQ(PlaneTexture::packedBytes(QRhiTexture::RG16, {3, 2}), 24);
    EXPECT_EQ(PlaneTexture::packedBytes(QRhiTexture::BGRA8, {3, 2}), 0);
    EXPECT_EQ(PlaneTexture::packedBytes(QRhiTexture::R8, {0, 2}), 0);
}

TEST(PlaneTexture, AFormatChangeUploadsOnlyBytesThatFit)
{
    PlaneTexture plane(QRhiTexture::R8);
    plane.setData(QByteArray(8, 'a'), {4, 2});
    plane.setFormat(QRhiTexture::RG8);
    EXPECT_FALSE(plane.uploadPending());
    plane.setFormat(QRhiTexture::R8);
    EXPECT_TRUE(plane.uploadPending());
    EXPECT_FALSE(plane.hasAlphaChannel());
    EXPECT_TRUE(PlaneTexture(QRhiTexture::RGBA8).hasAlphaChannel());
}

TEST(YuvVideoMaterial, ComparesOnlyWithItselfAndWrapsNothingWithoutRhi)
{
    YuvVideoMaterial a;
    YuvVideoMaterial b;
    EXPECT_EQ(a.compare(&a), 0);
    EXPECT_NE(a.compare(&b), 0);
    EXPECT_EQ(a.compare(&b), -b.compare(&a));
    EXPECT_EQ(a.type(), b.type());
    EXPECT_FALSE(a.flags() & QSGMaterial::Blending);

    // A hardware frame handed over is wrapped lazily; without an RHI the
    // attempt ends and the next frame tries again.
    framestest::FakeHardwareFrame hardware(16, 16, AV_PIX_FMT_NV12);
    codec::VideoFrameRef frame;
    frame.adopt(hardware.frame());
    a.setNativeFrame(videoengine::sharePicture(frame), {16, 16}, {}, YuvVideoMaterial::Samples16);
    EXPECT_TRUE(a.nativePending());
    EXPECT_EQ(a.luma()->format(), QRhiTexture::R16);
    EXPECT_EQ(a.chroma()->format(), QRhiTexture::RG16);
    EXPECT_FALSE(a.ensureNativeTextures(nullptr));
    EXPECT_FALSE(a.nativePending());
    EXPECT_FALSE(a.ensureNativeTextures(nullptr));
    a.setNativeFrame(videoengine::sharePicture(frame), {16, 16}, {}, YuvVideoMaterial::Samples8);
    EXPECT_TRUE(a.nativePending());

    // Never deinterlaced: suspending changes nothing.
    b.suspendFields();
    EXPECT_EQ(b.deinterlacer(), nullptr);
}

} // namespace
