#include "modules/video/runtime/PlanarPass.h"
#include "modules/video/runtime/UyvyPass.h"
#include "tests/modules/video/runtime/OffscreenRhi.h"
#include "tests/modules/video/runtime/YuvReference.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using programimage::PixelFormat;
using video::detail::PlanarPass;
using video::detail::UyvyPass;

class ProgramPasses : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(gpu.rhi(), nullptr) << "no OpenGL through QRhi on this display"; }

    OffscreenRhi gpu;
};

// Counts the bytes off by more than one from the reference and reports the
// first of them.
struct Mismatches
{
    int count = 0;
    std::string first;
    void check(int byte, double expected, const char *what, int x, int y)
    {
        if (within1(byte, expected))
            return;
        if (count++ == 0)
            first = std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + ": "
                    + std::to_string(byte) + " for " + std::to_string(expected);
    }
};

int byteAt(const QByteArray &bytes, std::int64_t offset)
{
    return static_cast<unsigned char>(bytes.at(offset));
}

TEST_F(ProgramPasses, UyvyMatchesTheFormulasWithTheTopRowFirst)
{
    const QImage picture = barsPicture(1280, 720);
    const auto slot = gpu.drawSlot(picture);
    UyvyPass pass;
    ASSERT_TRUE(pass.build(gpu.rhi(), picture.size()));
    EXPECT_EQ(pass.target()->pixelSize(), QSize(640, 720));
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(pass.encode(cb, slot.get())); });
    const QByteArray bytes = gpu.readBack(pass.target());
    ASSERT_EQ(bytes.size(), 1280 * 2 * 720);

    Mismatches off;
    for (int y = 0; y < 720; ++y) {
        for (int i = 0; i < 640; ++i) {
            const std::int64_t at = std::int64_t(y) * 2560 + i * 4;
            const Yuv mid = yuvOfMean(picture, 2 * i, y, 2 * i + 1, y);
            off.check(byteAt(bytes, at), mid.cb, "U", 2 * i, y);
            off.check(byteAt(bytes, at + 1), yuvAt(picture, 2 * i, y).y, "Y0", 2 * i, y);
            off.check(byteAt(bytes, at + 2), mid.cr, "V", 2 * i, y);
            off.check(byteAt(bytes, at + 3), yuvAt(picture, 2 * i + 1, y).y, "Y1", 2 * i + 1, y);
        }
    }
    EXPECT_EQ(off.count, 0) << off.first;

    // White and black bars, exactly.
    const std::int64_t white = std::int64_t(200) * 2560;
    EXPECT_EQ(byteAt(bytes, white + 1), 235);
    EXPECT_EQ(byteAt(bytes, white), 128);
    EXPECT_EQ(byteAt(bytes, white + 2), 128);
    const std::int64_t black = std::int64_t(200) * 2560 + 639 * 4;
    EXPECT_EQ(byteAt(bytes, black + 3), 16);
    EXPECT_EQ(byteAt(bytes, black), 128);
    EXPECT_EQ(byteAt(bytes, black + 2), 128);
}

// Rows of the packed 4:2:0 picture against the formulas: luma, then chroma
// co-sited with the even column and averaged over the two luma rows.
void expectPlanar(const QImage &picture, const QByteArray &bytes, PixelFormat format)
{
    const int width = picture.width();
    const int height = picture.height();
    const int stride = (width + 7) & ~7;
    ASSERT_EQ(bytes.size(), std::int64_t(stride) * height * 3 / 2);
    Mismatches off;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < stride; ++x)
            off.check(byteAt(bytes, std::int64_t(y) * stride + x), yuvAt(picture, std::min(x, width - 1), y).y, "Y",
                      x, y);
    }
    const std::int64_t chromaStart = std::int64_t(stride) * height;
    for (int cy = 0; cy < height / 2; ++cy) {
        const std::int64_t row = chromaStart + std::int64_t(cy) * stride;
        for (int cx = 0; cx < stride / 2; ++cx) {
            const int x = std::min(2 * cx, width - 1);
            const Yuv c = yuvOfMean(picture, x, 2 * cy, x, 2 * cy + 1);
            if (format == PixelFormat::Planar420A) {
                off.check(byteAt(bytes, row + 2 * cx), c.cb, "Cb", cx, cy);
                off.check(byteAt(bytes, row + 2 * cx + 1), c.cr, "Cr", cx, cy);
            } else {
                off.check(byteAt(bytes, row + cx), c.cb, "Cb", cx, cy);
                off.check(byteAt(bytes, row + stride / 2 + cx), c.cr, "Cr", cx, cy);
            }
        }
    }
    EXPECT_EQ(off.count, 0) << off.first;
}

TEST_F(ProgramPasses, PackedPlanarLayoutsMatchTheFormulas)
{
    struct Case
    {
        QSize size;
        PixelFormat format;
        int stride;
        QSize packed;
    };
    const Case cases[] = {
        {{1280, 720}, PixelFormat::Planar420A, 1280, {320, 1080}},
        {{1280, 720}, PixelFormat::Planar420B, 1280, {320, 1080}},
        {{1278, 720}, PixelFormat::Planar420A, 1280, {320, 1080}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + " format " + std::to_string(int(c.format)));
        const QImage picture = barsPicture(c.size.width(), c.size.height());
        const auto slot = gpu.drawSlot(picture);
        PlanarPass pass;
        ASSERT_TRUE(pass.build(gpu.rhi(), c.size, c.format));
        EXPECT_EQ(pass.stride(), c.stride);
        EXPECT_EQ(pass.packedSize(), c.packed);
        EXPECT_EQ(pass.packed()->pixelSize(), c.packed);
        EXPECT_EQ(pass.totalBytes(), 1382400);
        gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(pass.encode(cb, slot.get())); });
        expectPlanar(picture, gpu.readBack(pass.packed()), c.format);
    }
}

TEST_F(ProgramPasses, ScalesTheSourceToThePictureSize)
{
    // A 1280 × 720 slot read as 640 × 360: every picture pixel samples
    // between source pixels, so a solid region stays solid.
    const QImage picture = barsPicture(1280, 720);
    const auto slot = gpu.drawSlot(picture);
    PlanarPass pass;
    ASSERT_TRUE(pass.build(gpu.rhi(), QSize(640, 360), PixelFormat::Planar420A));
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(pass.encode(cb, slot.get())); });
    const QByteArray bytes = gpu.readBack(pass.packed());
    ASSERT_EQ(bytes.size(), 640 * 360 * 3 / 2);
    const Yuv red = yuvOf(255, 0, 0);
    const Yuv white = yuvOf(255, 255, 255);
    EXPECT_TRUE(within1(byteAt(bytes, 0), red.y));
    EXPECT_TRUE(within1(byteAt(bytes, 100 * 640 + 10), white.y));
}

TEST_F(ProgramPasses, RefusesUnusableSizesAndFormats)
{
    UyvyPass uyvy;
    struct UyvyCase
    {
        QSize size;
        bool builds;
    };
    for (const UyvyCase c : {UyvyCase{{1919, 1080}, false}, UyvyCase{{0, 1080}, false}, UyvyCase{{1920, 0}, false},
                             UyvyCase{{-2, 4}, false}, UyvyCase{{1920, 1080}, true}, UyvyCase{{2, 1}, true}}) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        EXPECT_EQ(uyvy.build(gpu.rhi(), c.size), c.builds);
        EXPECT_EQ(uyvy.target() != nullptr, c.builds);
    }
    EXPECT_EQ(uyvy.target()->pixelSize(), QSize(1, 1));
    EXPECT_FALSE(uyvy.build(nullptr, QSize(1920, 1080)));
    EXPECT_EQ(uyvy.size(), QSize(-1, -1));

    struct PlanarCase
    {
        QSize size;
        PixelFormat format;
        bool builds;
    };
    PlanarPass planar;
    for (const PlanarCase c :
         {PlanarCase{{1280, 720}, PixelFormat::Rgba, false}, PlanarCase{{1280, 720}, PixelFormat::Uyvy, false},
          PlanarCase{{1280, 720}, PixelFormat(9), false}, PlanarCase{{640, 361}, PixelFormat::Planar420A, false},
          PlanarCase{{639, 360}, PixelFormat::Planar420B, false}, PlanarCase{{0, 2}, PixelFormat::Planar420A, false},
          PlanarCase{{2, 2}, PixelFormat::Planar420B, true}}) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) + " format "
                     + std::to_string(int(c.format)));
        EXPECT_EQ(planar.build(gpu.rhi(), c.size, c.format), c.builds);
        EXPECT_EQ(planar.packed() != nullptr, c.builds);
    }
    EXPECT_FALSE(planar.build(nullptr, QSize(1280, 720), PixelFormat::Planar420A));
    EXPECT_FALSE(planar.buildSurface(gpu.rhi(), QSize(641, 360)));

    // Nothing is recorded without a source or a command buffer.
    ASSERT_TRUE(uyvy.build(gpu.rhi(), QSize(8, 8)));
    ASSERT_TRUE(planar.build(gpu.rhi(), QSize(8, 8), PixelFormat::Planar420A));
    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_FALSE(uyvy.encode(cb, nullptr));
        EXPECT_FALSE(planar.encode(cb, nullptr));
        EXPECT_FALSE(uyvy.encode(nullptr, uyvy.target()));
    });
    uyvy.release();
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_FALSE(uyvy.encode(cb, planar.packed())); });
}

TEST_F(ProgramPasses, PictureRowsFollowTheFramebuffersOrientation)
{
    PlanarPass pass;
    ASSERT_TRUE(pass.build(gpu.rhi(), QSize(1280, 720), PixelFormat::Planar420B));
    const std::array<float, 8> values = pass.uniformValues();
    EXPECT_EQ(values[0], 1280.0f);
    EXPECT_EQ(values[1], 720.0f);
    EXPECT_EQ(values[2], gpu.rhi()->isYUpInFramebuffer() ? 1.0f : 0.0f);
    EXPECT_EQ(values[2], 1.0f); // OpenGL
    EXPECT_EQ(values[4], 0.0f);
    EXPECT_EQ(values[5], 320.0f);

    // The surface variant: the same orientation, no packed stride, and two
    // passes into the caller's planes.
    if (!pass.buildSurface(gpu.rhi(), QSize(64, 32)))
        GTEST_SKIP() << "no R8 or RG8 render targets here";
    EXPECT_EQ(pass.uniformValues()[2], 1.0f);
    EXPECT_EQ(pass.uniformValues()[5], 0.0f);
    EXPECT_EQ(pass.chromaTexture()->pixelSize(), QSize(32, 16));
    std::unique_ptr<QRhiTexture> luma(gpu.rhi()->newTexture(QRhiTexture::R8, QSize(64, 32), 1, QRhiTexture::RenderTarget));
    std::unique_ptr<QRhiTexture> chroma(
        gpu.rhi()->newTexture(QRhiTexture::RG8, QSize(32, 16), 1, QRhiTexture::RenderTarget));
    ASSERT_TRUE(luma->create() && chroma->create());
    std::unique_ptr<QRhiTextureRenderTarget> lumaTarget(gpu.rhi()->newTextureRenderTarget({luma.get()}));
    std::unique_ptr<QRhiTextureRenderTarget> chromaTarget(gpu.rhi()->newTextureRenderTarget({chroma.get()}));
    lumaTarget->setRenderPassDescriptor(pass.lumaPass());
    chromaTarget->setRenderPassDescriptor(pass.chromaPass());
    ASSERT_TRUE(lumaTarget->create() && chromaTarget->create());
    const auto slot = gpu.drawSlot(barsPicture(64, 32));
    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_TRUE(pass.encodeToSurface(cb, slot.get(), lumaTarget.get(), chromaTarget.get()));
        EXPECT_FALSE(pass.encodeToSurface(cb, slot.get(), nullptr, chromaTarget.get()));
    });
}

} // namespace
