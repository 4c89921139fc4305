// The overlay compose pass on an offscreen OpenGL RHI, read back.
#include "modules/video/runtime/OverlayComposePass.h"

#include "modules/video/runtime/UploadVideoFrame.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/runtime/OffscreenRhi.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using video::OverlayComposePass;
using video::YuvVideoMaterial;
using Layers = QList<std::pair<YuvVideoMaterial *, video::detail::LayerQuad>>;
using Rgba = std::array<double, 4>;

// A limited-range grey picture; `luma` gives each pixel's Y.
std::unique_ptr<YuvVideoMaterial> greys(int w, int h, const std::function<int(int x, int y)> &luma)
{
    codec::VideoFrameRef frame = canvastest::makeFrame(AV_PIX_FMT_YUV420P, w, h, 0, 1, 1);
    canvastest::fillPlane(frame, 0, luma);
    canvastest::fillPlane(frame, 1, [](int, int) { return 128; });
    canvastest::fillPlane(frame, 2, [](int, int) { return 128; });
    auto material = std::make_unique<YuvVideoMaterial>();
    EXPECT_TRUE(video::uploadVideoFrame(frame, material.get()));
    return material;
}

double greyOf(int y)
{
    return std::clamp((y - 16.0) / 219.0, 0.0, 1.0) * 255.0;
}

video::detail::LayerQuad quad(QRectF rect, double uMax = 1.0, bool repeat = false)
{
    video::detail::LayerQuad q;
    q.rect = rect;
    q.uMax = uMax;
    q.repeat = repeat;
    return q;
}

class Compose : public ::testing::Test
{
protected:
    std::unique_ptr<QRhiTexture> upload(const QImage &image)
    {
        std::unique_ptr<QRhiTexture> texture(rhi.rhi()->newTexture(QRhiTexture::RGBA8, image.size()));
        EXPECT_TRUE(texture->create());
        rhi.frame([&](QRhiCommandBuffer *cb) {
            QRhiResourceUpdateBatch *batch = rhi.rhi()->nextResourceUpdateBatch();
            batch->uploadTexture(texture.get(), image.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
            cb->resourceUpdate(batch);
        });
        return texture;
    }

    bool record(OverlayComposePass &pass, const Layers &layers, QRhiTexture *overlay)
    {
        bool recorded = false;
        rhi.frame([&](QRhiCommandBuffer *cb) { recorded = pass.record(cb, layers, overlay); });
        return recorded;
    }

    Rgba at(const QByteArray &bytes, QSize size, int x, int y)
    {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + (qsizetype(y) * size.width() + x) * 4;
        return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
    }

    static void expectNear(const Rgba &got, const Rgba &expected, const char *where)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[std::size_t(c)], expected[std::size_t(c)], 2.0) << where << " channel " << c;
    }

    OffscreenRhi rhi;
};

TEST_F(Compose, TargetsAndSharedResources)
{
    OverlayComposePass a;
    EXPECT_FALSE(a.ensure(rhi.rhi(), QSize(0, 100)));
    EXPECT_EQ(a.target(), nullptr);
    EXPECT_FALSE(a.ensure(nullptr, QSize(10, 10)));
    EXPECT_FALSE(record(a, {}, nullptr)) << "nothing to record into yet";

    const int builds = OverlayComposePass::debugSharedBuildCount();
    ASSERT_TRUE(a.ensure(rhi.rhi(), QSize(64, 32)));
    OverlayComposePass b;
    ASSERT_TRUE(b.ensure(rhi.rhi(), QSize(16, 16)));
    EXPECT_EQ(OverlayComposePass::debugSharedBuildCount(), builds + 1);
    EXPECT_EQ(a.shared(), b.shared());

    QRhiTexture *first = a.target();
    ASSERT_TRUE(a.ensure(rhi.rhi(), QSize(64, 32)));
    EXPECT_EQ(a.target(), first);
    ASSERT_TRUE(a.ensure(rhi.rhi(), QSize(32, 32)));
    EXPECT_EQ(a.target()->pixelSize(), QSize(32, 32));
}

TEST_F(Compose, NothingToDrawClearsToTransparentBlack)
{
    OverlayComposePass pass;
    ASSERT_TRUE(pass.ensure(rhi.rhi(), QSize(8, 8)));
    ASSERT_TRUE(record(pass, {}, nullptr));
    const QByteArray bytes = rhi.readBack(pass.target());
    EXPECT_EQ(bytes, QByteArray(8 * 8 * 4, '\0'));
}

// Two layers and a picture over them against the same sums on the CPU.
TEST_F(Compose, LayersThenPictureMatchTheReference)
{
    const QSize size(1920, 1080);
    // Bottom: a horizontal luma ramp over the whole target; above it a
    // darker grey in the top-right quarter.
    const auto ramp = greys(64, 16, [](int x, int) { return 16 + x * 3; });
    const auto dark = greys(16, 16, [](int, int) { return 60; });
    QImage picture(size, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::transparent);
    for (int y = 100; y < 200; ++y) {
        for (int x = 100; x < 200; ++x)
            picture.setPixel(x, y, qRgba(0, 255, 0, 255));
    }
    for (int y = 600; y < 700; ++y) {
        for (int x = 1200; x < 1300; ++x)
            picture.setPixel(x, y, qRgba(128, 0, 0, 128));
    }
    const auto overlay = upload(picture);

    OverlayComposePass pass;
    ASSERT_TRUE(pass.ensure(rhi.rhi(), size));
    ASSERT_TRUE(record(pass,
                       {{ramp.get(), quad(QRectF(0, 0, 1920, 1080))}, {dark.get(), quad(QRectF(960, 0, 960, 540))}},
                       overlay.get()));
    const QByteArray bytes = rhi.readBack(pass.target());

    // The ramp's value at target column x: each source column spans 30
    // target columns, sampled linearly between column centres.
    const auto rampAt = [](int x) {
        const double u = (x + 0.5) / 1920.0 * 64.0 - 0.5;
        const double c = std::clamp(u, 0.0, 63.0);
        const int i = int(std::floor(c));
        const double f = c - i;
        const double y = (16 + i * 3) * (1 - f) + (16 + std::min(i + 1, 63) * 3) * f;
        return greyOf(int(std::lround(y))) + (y - std::lround(y)) * 255.0 / 219.0;
    };
    struct Probe
    {
        const char *where;
        int x, y;
        std::function<Rgba()> expected;
    };
    const QList<Probe> probes = {
        {"ramp, bottom left", 300, 900, [&] { const double g = rampAt(300); return Rgba{g, g, g, 255}; }},
        {"ramp, bottom right", 1700, 900, [&] { const double g = rampAt(1700); return Rgba{g, g, g, 255}; }},
        {"dark quarter", 1500, 200, [] { const double g = greyOf(60); return Rgba{g, g, g, 255}; }},
        {"opaque picture", 150, 150, [] { return Rgba{0, 255, 0, 255}; }},
        {"half-covering picture", 1250, 650,
         [&] {
             const double g = rampAt(1250) * (1 - 128 / 255.0);
             return Rgba{128 + g, g, g, 255};
         }},
    };
    for (const Probe &p : probes)
        expectNear(at(bytes, size, p.x, p.y), p.expected(), p.where);
}

TEST_F(Compose, RepeatAndUnreadyLayers)
{
    const QSize size(128, 16);
    // White left half, black right half.
    const auto halves = greys(64, 16, [](int x, int) { return x < 32 ? 235 : 16; });
    const auto black = greys(16, 16, [](int, int) { return 16; });
    YuvVideoMaterial unready;
    OverlayComposePass pass;
    ASSERT_TRUE(pass.ensure(rhi.rhi(), size));
    ASSERT_TRUE(record(pass, {{halves.get(), quad(QRectF(0, 0, 128, 16), 2.0, true)}}, nullptr));
    QByteArray bytes = rhi.readBack(pass.target());
    const int columns[] = {8, 40, 72, 104};
    for (int i = 0; i < 4; ++i)
        expectNear(at(bytes, size, columns[i], 8), i % 2 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255}, "repeat");

    // The layer without planes is skipped; the one after it still draws.
    ASSERT_TRUE(record(pass,
                       {{halves.get(), quad(QRectF(0, 0, 128, 16))}, {&unready, quad(QRectF(0, 0, 128, 16))},
                        {black.get(), quad(QRectF(0, 0, 32, 16))}},
                       nullptr));
    bytes = rhi.readBack(pass.target());
    expectNear(at(bytes, size, 8, 8), {0, 0, 0, 255}, "black over white");
    expectNear(at(bytes, size, 40, 8), {255, 255, 255, 255}, "white");
    expectNear(at(bytes, size, 100, 8), {0, 0, 0, 255}, "black half");
}

} // namespace
