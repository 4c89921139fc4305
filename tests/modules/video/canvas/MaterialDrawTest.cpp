#include "modules/video/runtime/HardwareFrameTextures.h"
#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/TransitionMaterial.h"
#include "modules/video/runtime/UploadVideoFrame.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/modules/video/canvas/CanvasFrames.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <QTest>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGGeometryNode>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using video::TransitionMaterial;
using video::YuvVideoMaterial;

// An item whose node the test builds; with the basic render loop it runs on
// the test's own thread.
class MaterialItem : public QQuickItem
{
public:
    explicit MaterialItem(QQuickItem *parent)
        : QQuickItem(parent)
    {
        setFlag(ItemHasContents, true);
    }

    std::function<QSGNode *(QSGNode *)> build;

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override { return build ? build(old) : old; }
};

class DrawingWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { qputenv("QSG_RENDER_LOOP", "basic"); }

    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->setColor(QColor(0, 0, 255));
        window->resize(100, 16);
        item = new MaterialItem(window->contentItem());
        item->setSize(QSizeF(100, 16));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }

    QImage draw(std::function<QSGNode *(QSGNode *)> build)
    {
        item->build = std::move(build);
        item->update();
        return window->grabWindow();
    }

    // Takes the node out of the scene before the materials it drew go.
    void clearScene()
    {
        draw([](QSGNode *old) {
            delete old;
            return nullptr;
        });
    }

    std::unique_ptr<QQuickWindow> window;
    MaterialItem *item = nullptr;
};

// A node over the whole item drawing `material` (not owned).
QSGNode *texturedNode(QSGNode *old, QSGMaterial *material, QSizeF size)
{
    delete old;
    auto *node = new QSGGeometryNode;
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
    QSGGeometry::updateTexturedRectGeometry(geometry, QRectF(QPointF(0, 0), size), QRectF(0, 0, 1, 1));
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(material);
    return node;
}

QSGNode *transitionNode(QSGNode *old, TransitionMaterial *material, QSizeF size)
{
    delete old;
    auto *node = new QSGGeometryNode;
    auto *geometry = new QSGGeometry(TransitionMaterial::attributes(), 4);
    geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    auto *v = static_cast<video::TransitionVertex *>(geometry->vertexData());
    const float w = float(size.width());
    const float h = float(size.height());
    v[0] = {0, 0, 0, 0, 0, 0, 0};
    v[1] = {w, 0, 1, 0, 1, 0, 1};
    v[2] = {0, h, 0, 1, 0, 1, 0};
    v[3] = {w, h, 1, 1, 1, 1, 1};
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(material);
    return node;
}

struct Rgb
{
    double r, g, b; // 0..1
};

// The conversion's reference, from the formulas: R'G'B' from limited or
// full-range samples with the matrix's luma coefficients.
Rgb referenceRgb(double y, double cb, double cr, double kr, double kb, bool full)
{
    const double yn = full ? y / 255.0 : (y - 16.0) / 219.0;
    const double cbn = full ? (cb - 128.0) / 255.0 : (cb - 128.0) / 224.0;
    const double crn = full ? (cr - 128.0) / 255.0 : (cr - 128.0) / 224.0;
    const double kg = 1.0 - kr - kb;
    return {yn + 2.0 * (1.0 - kr) * crn, yn - 2.0 * kb * (1.0 - kb) / kg * cbn - 2.0 * kr * (1.0 - kr) / kg * crn,
            yn + 2.0 * (1.0 - kb) * cbn};
}

double pqLinear(double v)
{
    const double p = std::pow(std::max(v, 0.0), 1.0 / 78.84375);
    const double num = std::max(p - 0.8359375, 0.0);
    const double den = 18.8515625 - 18.6875 * p;
    return (den <= 0.0 ? 0.0 : std::pow(num / den, 1.0 / 0.1593017578125)) * 13.793103;
}

double hlgLinear(double v)
{
    const double e = std::max(v, 0.0);
    return (e <= 0.5 ? e * e / 3.0 : (std::exp((e - 0.55991073) / 0.17883277) + 0.28466892) / 12.0) * 1.0568267;
}

double knee(double x)
{
    return x <= 0.7 ? x : 0.7 + 0.3 * (x - 0.7) / ((x - 0.7) + 0.3);
}

double srgbEncode(double v)
{
    const double c = std::clamp(v, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double srgbDecode(double v)
{
    const double c = std::clamp(v, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int toByte(double v)
{
    return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

::testing::AssertionResult near(QRgb pixel, int r, int g, int b, int tolerance = 2)
{
    if (std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance
        && std::abs(qBlue(pixel) - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << qRed(pixel) << ", " << qGreen(pixel) << ", " << qBlue(pixel)
                                         << ") for (" << r << ", " << g << ", " << b << ")";
}

::testing::AssertionResult near(QRgb pixel, Rgb expected, int tolerance = 2)
{
    return near(pixel, toByte(expected.r), toByte(expected.g), toByte(expected.b), tolerance);
}

// ---------------------------------------------------------------- YUV

struct ColourCase
{
    const char *what;
    int format;
    int y, cb, cr;
    int range;
    int colorspace, primaries, transfer;
    Rgb expected;
};

Rgb grey(double v)
{
    return {v, v, v};
}

double limitedGrey(int y)
{
    return (y - 16.0) / 219.0;
}

TEST_F(DrawingWindow, YuvMaterialConvertsToDisplayColour)
{
    const double v709r = 0.2126, v709b = 0.0722, v601r = 0.299, v601b = 0.114;
    const ColourCase cases[] = {
        {"limited black", AV_PIX_FMT_YUV420P, 16, 128, 128, 1, 1, 1, 1, grey(0)},
        {"limited white", AV_PIX_FMT_YUV420P, 235, 128, 128, 1, 1, 1, 1, grey(1)},
        {"BT.601 red", AV_PIX_FMT_YUV420P, 81, 90, 240, 1, 6, 6, 6, referenceRgb(81, 90, 240, v601r, v601b, false)},
        {"BT.709 of the same samples", AV_PIX_FMT_YUV420P, 81, 90, 240, 1, 1, 1, 1,
         referenceRgb(81, 90, 240, v709r, v709b, false)},
        {"BT.709 bar", AV_PIX_FMT_YUV420P, 145, 54, 34, 1, 1, 1, 1, referenceRgb(145, 54, 34, v709r, v709b, false)},
        {"full-range white", AV_PIX_FMT_YUVJ420P, 255, 128, 128, 2, 1, 1, 1, grey(1)},
        {"full-range colour", AV_PIX_FMT_YUVJ420P, 128, 64, 192, 2, 1, 1, 1,
         referenceRgb(128, 64, 192, v709r, v709b, true)},
        {"10-bit white", AV_PIX_FMT_YUV420P10LE, 940, 512, 512, 1, 1, 1, 1, grey(1)},
        {"10-bit black", AV_PIX_FMT_YUV420P10LE, 64, 512, 512, 1, 1, 1, 1, grey(0)},
        {"PQ mid", AV_PIX_FMT_YUV420P, 126, 128, 128, 1, 9, 9, 16,
         grey(srgbEncode(knee(pqLinear(limitedGrey(126)))))},
        {"PQ bright, compressed", AV_PIX_FMT_YUV420P, 180, 128, 128, 1, 9, 9, 16,
         grey(srgbEncode(knee(pqLinear(limitedGrey(180)))))},
        {"HLG low", AV_PIX_FMT_YUV420P, 82, 128, 128, 1, 9, 9, 18,
         grey(srgbEncode(knee(hlgLinear(limitedGrey(82)))))},
        {"HLG high", AV_PIX_FMT_YUV420P, 200, 128, 128, 1, 9, 9, 18,
         grey(srgbEncode(knee(hlgLinear(limitedGrey(200)))))},
        {"SDR wide primaries, no knee", AV_PIX_FMT_YUV420P, 224, 128, 128, 1, 9, 9, 1,
         grey(srgbEncode(srgbDecode(limitedGrey(224))))},
    };
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(c.what);
        codec::VideoFrameRef frame = canvastest::makeFrame(c.format, 16, 16, 0, c.range, c.colorspace);
        frame.frame->color_primaries = static_cast<AVColorPrimaries>(c.primaries);
        frame.frame->color_trc = static_cast<AVColorTransferCharacteristic>(c.transfer);
        canvastest::fillPlane(frame, 0, [&](int, int) { return c.y; });
        canvastest::fillPlane(frame, 1, [&](int, int) { return c.cb; });
        canvastest::fillPlane(frame, 2, [&](int, int) { return c.cr; });
        YuvVideoMaterial material;
        ASSERT_TRUE(video::uploadVideoFrame(frame, &material));
        const QImage image = draw([&](QSGNode *old) { return texturedNode(old, &material, item->size()); });
        EXPECT_TRUE(near(image.pixel(50, 8), c.expected));
        clearScene();
    }
    // The knee keeps bright PQ below white.
    EXPECT_LT(knee(pqLinear(limitedGrey(235))), 1.0);
}

// Plain SDR pictures draw with a shader without the transfer functions; a
// picture whose mode changes on a node that stays in the scene switches
// shaders both ways.
TEST_F(DrawingWindow, YuvMaterialSwitchesShadersWhenTheDisplayModeChanges)
{
    struct Step
    {
        const char *what;
        int y;
        int primaries, transfer;
        Rgb expected;
    };
    const Step steps[] = {
        {"SDR", 126, 1, 1, grey(limitedGrey(126))},
        {"PQ", 126, 9, 16, grey(srgbEncode(knee(pqLinear(limitedGrey(126)))))},
        {"SDR again", 126, 1, 1, grey(limitedGrey(126))},
        {"HLG", 200, 9, 18, grey(srgbEncode(knee(hlgLinear(limitedGrey(200)))))},
    };
    YuvVideoMaterial material;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        codec::VideoFrameRef frame = canvastest::makeFrame(AV_PIX_FMT_YUV420P, 16, 16, 0, 1, step.primaries);
        frame.frame->color_primaries = static_cast<AVColorPrimaries>(step.primaries);
        frame.frame->color_trc = static_cast<AVColorTransferCharacteristic>(step.transfer);
        canvastest::fillPlane(frame, 0, [&](int, int) { return step.y; });
        canvastest::fillPlane(frame, 1, [](int, int) { return 128; });
        canvastest::fillPlane(frame, 2, [](int, int) { return 128; });
        ASSERT_TRUE(video::uploadVideoFrame(frame, &material));
        const QImage image = draw([&](QSGNode *old) {
            if (!old)
                return texturedNode(old, &material, item->size());
            old->markDirty(QSGNode::DirtyMaterial);
            return old;
        });
        EXPECT_TRUE(near(image.pixel(50, 8), step.expected));
    }
    clearScene();
}

// ---------------------------------------------------------- transitions

// Greys as limited-range luma: two halves per picture.
constexpr int kALeft = 16, kARight = 235, kBLeft = 126, kBRight = 180;

int greyByte(int y)
{
    return toByte(limitedGrey(y));
}

codec::VideoFrameRef halves(int left, int right)
{
    codec::VideoFrameRef frame = canvastest::makeFrame(AV_PIX_FMT_YUV420P, 64, 16, 0, 1, 1);
    canvastest::fillPlane(frame, 0, [&](int x, int) { return x < 32 ? left : right; });
    canvastest::fillPlane(frame, 1, [](int, int) { return 128; });
    canvastest::fillPlane(frame, 2, [](int, int) { return 128; });
    return frame;
}

class TransitionDrawing : public DrawingWindow
{
protected:
    void SetUp() override
    {
        DrawingWindow::SetUp();
        ASSERT_TRUE(video::uploadVideoFrame(halves(kALeft, kARight), &a));
        ASSERT_TRUE(video::uploadVideoFrame(halves(kBLeft, kBRight), &b));
    }

    void TearDown() override { clearScene(); }

    QImage drawTransition(transitions::TransitionSpec::Type type, double progress, double softness = 0.0,
                          transitions::TransitionSpec::Direction direction = transitions::TransitionSpec::LeftToRight,
                          double kB = 1.0)
    {
        transitions::TransitionSpec spec;
        spec.type = type;
        spec.softness = softness;
        spec.direction = direction;
        material.setState(spec, progress, {false, 1.0, kB}, false, false);
        return draw([this](QSGNode *old) { return transitionNode(old, &material, item->size()); });
    }

    YuvVideoMaterial a;
    YuvVideoMaterial b;
    TransitionMaterial material;
};

// The pixel whose centre lies at axis position u (0..1 across the window).
QRgb at(const QImage &image, double u)
{
    return image.pixel(int(std::lround(u * 100.0 - 0.5)), 8);
}

double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

TEST_F(TransitionDrawing, ProbesAlongTheAxisShowEachRule)
{
    using Spec = transitions::TransitionSpec;
    material.setSources(&a, &b);
    const int aL = greyByte(kALeft), aR = greyByte(kARight), bL = greyByte(kBLeft), bR = greyByte(kBRight);
    const double wipeWeight = 1.0 - smoothstep(0.4, 0.6, 0.455);
    const int wipeMix = int(std::lround(aL + (bL - aL) * wipeWeight));
    struct Probe
    {
        double u;
        int r, g, b;
    };
    struct Case
    {
        const char *what;
        Spec::Type type;
        double progress;
        double softness;
        Spec::Direction direction;
        double kB;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"cross-fade at 0", Spec::Dissolve, 0.0, 0, Spec::LeftToRight, 1, {{0.2, aL, aL, aL}, {0.8, aR, aR, aR}}},
        {"cross-fade at 1", Spec::Dissolve, 1.0, 0, Spec::LeftToRight, 1, {{0.2, bL, bL, bL}, {0.8, bR, bR, bR}}},
        {"cross-fade halfway", Spec::Dissolve, 0.5, 0, Spec::LeftToRight, 1,
         {{0.8, (aR + bR) / 2, (aR + bR) / 2, (aR + bR) / 2}}},
        {"dip at 0.5 shows the background", Spec::Dip, 0.5, 0, Spec::LeftToRight, 1,
         {{0.2, 0, 0, 255}, {0.8, 0, 0, 255}}},
        {"dip at 0.25 darkens A", Spec::Dip, 0.25, 0, Spec::LeftToRight, 1, {{0.8, aR / 2, aR / 2, aR / 2 + 128}}},
        {"hard wipe", Spec::Wipe, 0.3, 0, Spec::LeftToRight, 1, {{0.25, bL, bL, bL}, {0.35, aL, aL, aL}}},
        {"soft wipe band", Spec::Wipe, 0.5, 0.2, Spec::LeftToRight, 1,
         {{0.35, bL, bL, bL}, {0.455, wipeMix, wipeMix, wipeMix}, {0.65, aR, aR, aR}}},
        {"reversed wipe", Spec::Wipe, 0.5, 0, Spec::RightToLeft, 1, {{0.3, aL, aL, aL}, {0.7, bR, bR, bR}}},
        {"push", Spec::Push, 0.25, 0, Spec::LeftToRight, 1,
         {{0.1, bR, bR, bR}, {0.3, aL, aL, aL}, {0.6, aL, aL, aL}, {0.9, aR, aR, aR}}},
        {"reversed push", Spec::Push, 0.25, 0, Spec::RightToLeft, 1,
         {{0.9, bL, bL, bL}, {0.1, aL, aL, aL}, {0.5, aR, aR, aR}}},
        {"push past a non-repeating picture", Spec::Push, 0.25, 0, Spec::LeftToRight, 2, {{0.1, 0, 0, 255}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = drawTransition(c.type, c.progress, c.softness, c.direction, c.kB);
        for (const Probe &p : c.probes)
            EXPECT_TRUE(near(at(image, p.u), p.r, p.g, p.b)) << "u " << p.u;
    }
}

TEST_F(TransitionDrawing, AnRgbaSideIsSampledAsItIs)
{
    // Premultiplied half-transparent red over the blue window.
    video::PlaneTexture rgba(QRhiTexture::RGBA8);
    QByteArray texel("\x80\x00\x00\x80", 4);
    rgba.setData(texel.repeated(4), QSize(2, 2));
    material.setSides({nullptr, &rgba}, {&b, nullptr});
    const QImage image = drawTransition(transitions::TransitionSpec::Dissolve, 0.0);
    EXPECT_TRUE(near(at(image, 0.5), 128, 0, 127));
    clearScene(); // before the picture plane goes
}

// ------------------------------------------------------ hardware frames

TEST_F(DrawingWindow, SoftwareFramesAreNeverWrappedOrCounted)
{
    auto *rhi = static_cast<QRhi *>(
        window->rendererInterface()->getResource(window.get(), QSGRendererInterface::RhiResource));
    ASSERT_NE(rhi, nullptr);
    video::HardwareFrameTextures textures;
    video::NativePlane luma;
    video::NativePlane chroma;
    EXPECT_FALSE(textures.acquire(rhi, canvastest::solidFrame(8, 8, 16, 128, 128), &luma, &chroma));
    EXPECT_EQ(textures.acquireFailures(), 0);
}

} // namespace
