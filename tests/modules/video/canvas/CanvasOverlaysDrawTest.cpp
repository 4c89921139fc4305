// Self-driven renderers drawing overlay lanes and overlay layers in
// 1920 x 1080 windows on the virtual display (basic render loop): what the
// probes see, the compose areas, and the RGBA materials given back.
#include "modules/video/runtime/CanvasRenderer.h"

#include "modules/video/render/OverlayPictures.h"
#include "modules/video/runtime/CanvasRendererOverlayArea.h"
#include "modules/video/runtime/MaterialEscrow.h"
#include "modules/video/runtime/RgbaPictureMaterial.h"
#include "modules/video/runtime/TransitionMaterial.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/modules/video/canvas/RendererRig.h"

#include <QPainter>
#include <QTest>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGFlatColorMaterial>
#include <QtQuick/QSGGeometryNode>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace canvastest;
using Type = transitions::TransitionSpec::Type;

const QRectF kCanvas(0, 0, 1920, 1080);

class SyncedRenderer : public CanvasRenderer
{
public:
    using CanvasRenderer::CanvasRenderer;
    using CanvasRenderer::updatePaintNode;
};

transitions::LayerAnimation fade(qint64 ms)
{
    transitions::LayerAnimation a;
    a.kind = transitions::LayerAnimation::Fade;
    a.durationNs = ms * kMs;
    return a;
}

video::LaneSwitch laneSwitch(const QString &id, const QString &content, qint32 z, qint64 atNs,
                             transitions::LayerAnimation enter = {})
{
    video::LaneSwitch op;
    op.lane = id;
    op.content = content;
    op.rect = kCanvas;
    op.z = z;
    op.enter = enter;
    op.atNs = atNs;
    return op;
}

// Opaque `colour` on the left half, transparent on the right.
QImage halfFilled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height()), colour);
    return image;
}

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

void expectNear(const QColor &actual, int r, int g, int b, int tolerance)
{
    EXPECT_NEAR(actual.red(), r, tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), g, tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), b, tolerance) << actual.name().toStdString();
}

class DrawingOverlays : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { qputenv("QSG_RENDER_LOOP", "basic"); }

    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->setColor(Qt::white);
        window->resize(1920, 1080);
        renderer = add();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override { window.reset(); }

    SyncedRenderer *add()
    {
        auto *r = new SyncedRenderer(window->contentItem());
        r->setSize(QSizeF(1920, 1080));
        r->setClockService(&clock.service());
        r->setCanvasSize(QSize(1920, 1080));
        r->setOverlayPictures(store);
        return r;
    }

    void red(const QString &id, qint64 atNs = 0)
    {
        auto queue = std::make_shared<videoengine::SourceFrameQueue>(8);
        renderer->setSourceQueue(id, queue);
        queues[id] = queue;
        queue->push(canvastest::solidFrame(16, 16, 63, 102, 240), atNs);
    }
    void blue(const QString &id, qint64 atNs = 0)
    {
        auto queue = std::make_shared<videoengine::SourceFrameQueue>(8);
        renderer->setSourceQueue(id, queue);
        queues[id] = queue;
        queue->push(canvastest::solidFrame(16, 16, 32, 240, 118), atNs);
    }

    QImage grab(qint64 ns)
    {
        clock.set(ns);
        for (QQuickItem *item : window->contentItem()->childItems())
            item->update();
        return window->grabWindow();
    }
    QColor centre(qint64 ns)
    {
        const QImage image = grab(ns);
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    MediaClock clock;
    std::shared_ptr<render::OverlayPictures> store = std::make_shared<render::OverlayPictures>();
    std::unique_ptr<QQuickWindow> window;
    SyncedRenderer *renderer = nullptr;
    QHash<QString, std::shared_ptr<videoengine::SourceFrameQueue>> queues;
};

TEST_F(DrawingOverlays, ALaneFadesInOverTheVideoFromItsDueTime)
{
    red("v");
    renderer->setLayers({layer("v")});
    store->publish("P", filled(QSize(192, 108), Qt::blue), 0, {});
    renderer->switchLane(laneSwitch("lane", "P", 0, 1000 * kMs, fade(400)));
    const QColor before = centre(900 * kMs);
    EXPECT_GT(before.red(), 200);
    EXPECT_LT(before.blue(), 40);
    centre(1000 * kMs); // comes in here
    const QColor middle = centre(1200 * kMs);
    const QColor after = centre(1500 * kMs);
    EXPECT_GT(after.blue(), 200);
    EXPECT_LT(after.red(), 40);
    expectNear(middle, (before.red() + after.red()) / 2, (before.green() + after.green()) / 2,
               (before.blue() + after.blue()) / 2, 10);
}

TEST_F(DrawingOverlays, LanesDrawInZThenLaneIdOrder)
{
    struct Case
    {
        const char *name;
        qint32 zBlue; // lane "a"
        qint32 zGreen; // lane "b"
        bool blueOnTop;
    };
    const std::vector<Case> cases = {
        {"the higher z on top", 2, 1, true},
        {"the same z: the later lane id on top", 0, 0, false},
    };
    qint64 t = 10 * kMs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete renderer;
        renderer = add();
        store->publish("blue", filled(QSize(64, 36), Qt::blue), 0, {});
        store->publish("green", filled(QSize(64, 36), Qt::green), 0, {});
        renderer->switchLane(laneSwitch("b", "green", c.zGreen, 0));
        renderer->switchLane(laneSwitch("a", "blue", c.zBlue, 0));
        centre(t);
        const QColor drawn = centre(t + 10 * kMs);
        t += 100 * kMs;
        EXPECT_EQ(drawn.blue() > 200, c.blueOnTop) << drawn.name().toStdString();
        EXPECT_EQ(drawn.green() > 200, !c.blueOnTop) << drawn.name().toStdString();
    }
}

TEST_F(DrawingOverlays, AnOverlayLayerIsComposedWithItsBackdropIntoOneTexture)
{
    struct Case
    {
        const char *name;
        bool backdropHasFrame;
    };
    for (const Case c : {Case{"backdrop with a frame", true}, Case{"backdrop without a frame", false}}) {
        SCOPED_TRACE(c.name);
        delete renderer;
        renderer = add();
        auto queue = std::make_shared<videoengine::SourceFrameQueue>(8);
        renderer->setSourceQueue("v", queue);
        if (c.backdropHasFrame)
            queue->push(canvastest::solidFrame(16, 16, 63, 102, 240), 0);
        store->publish("P", halfFilled(QSize(1281, 720), Qt::blue), 0, {});
        const QRectF area(0, 0, 1280.5, 720.4);
        // Only the overlay layer is drawn: the video shows through its compose.
        const video::CanvasLayer overlay = video::overlayLayer("P", area, "k", {layer("v")});
        renderer->setLayers({overlay});
        grab(10 * kMs);
        const QImage image = grab(20 * kMs);

        const QColor picture = image.pixelColor(320, 360);
        EXPECT_GT(picture.blue(), 200);
        EXPECT_LT(picture.red(), 40);
        const QColor beneath = image.pixelColor(960, 360);
        if (c.backdropHasFrame) {
            EXPECT_GT(beneath.red(), 200);
            EXPECT_LT(beneath.blue(), 40);
        } else {
            expectNear(beneath, 0, 0, 0, 8); // the background
        }
        expectNear(image.pixelColor(1600, 900), 0, 0, 0, 8); // outside the area

        ASSERT_EQ(renderer->overlayAreas().size(), 1);
        const CanvasRenderer::OverlayArea &composed = **renderer->overlayAreas().cbegin();
        EXPECT_EQ(renderer->overlayAreas().cbegin().key(), CanvasRenderer::composeKey(overlay));
        EXPECT_TRUE(composed.composed);
        EXPECT_EQ(composed.pass.size(), QSize(1281, 720));
    }
}

TEST_F(DrawingOverlays, TwoOverlayLayersWithOneComposeKeyShareOneArea)
{
    red("v");
    store->publish("P", halfFilled(QSize(960, 540), Qt::blue), 0, {});
    const QRectF area(0, 0, 960, 540);
    video::CanvasLayer below = video::overlayLayer("P", area, "k", {layer("v")});
    video::CanvasLayer above = below;
    above.z = 3;
    renderer->setLayers({below, above});
    grab(10 * kMs);
    const QImage image = grab(20 * kMs);
    EXPECT_EQ(renderer->overlayAreas().size(), 1);
    EXPECT_GT(image.pixelColor(200, 270).blue(), 200);
    EXPECT_GT(image.pixelColor(700, 270).red(), 200);
}

TEST_F(DrawingOverlays, AnOutgoingOverlayKeepsItsPicturesFreshAndComposed)
{
    blue("b");
    store->publish("P", filled(QSize(1920, 1080), Qt::green), 0, {});
    const video::CanvasLayer overlay = video::overlayLayer("P", kCanvas, "k", {});
    renderer->setLayers({overlay});
    grab(10 * kMs);
    EXPECT_GT(centre(20 * kMs).green(), 200);

    renderer->setLayers({switching(layer("b", "k"), "P", Type::Dissolve, 1000 * kMs)});
    centre(100 * kMs); // starts here
    const QColor greenToBlue = centre(600 * kMs);
    EXPECT_GT(greenToBlue.green(), 80);
    EXPECT_GT(greenToBlue.blue(), 80);

    // A new picture of the leaving overlay still reaches the screen.
    store->publish("P", filled(QSize(1920, 1080), Qt::red), 650 * kMs, {});
    const QColor redToBlue = centre(700 * kMs);
    EXPECT_GT(redToBlue.red(), 60);
    EXPECT_LT(redToBlue.green(), 40);
    const auto area = renderer->overlayAreas().constFind(CanvasRenderer::composeKey(overlay));
    ASSERT_NE(area, renderer->overlayAreas().cend());
    EXPECT_TRUE((*area)->composed);
}

TEST_F(DrawingOverlays, ReleasingHandsEveryRgbaMaterialBackAndTheNextFramesMakeThemAgain)
{
    red("v");
    store->publish("P", halfFilled(QSize(960, 540), Qt::blue), 0, {});
    store->publish("L", filled(QSize(64, 36), Qt::green), 0, {});
    const video::CanvasLayer overlay = video::overlayLayer("P", QRectF(0, 0, 960, 540), "k", {layer("v")});
    renderer->setLayers({overlay});
    video::LaneSwitch lane = laneSwitch("lane", "L", 0, 0);
    lane.rect = QRectF(960, 540, 960, 540);
    renderer->switchLane(lane);
    grab(10 * kMs);
    grab(20 * kMs);

    std::weak_ptr<video::RgbaPictureMaterial> lanePicture = renderer->laneState("lane")->current->material;
    std::weak_ptr<video::RgbaPictureMaterial> overlayPicture =
        renderer->overlayPictureCache().value("P").value("960x540").material;
    std::weak_ptr<CanvasRenderer::OverlayArea> area = renderer->overlayAreas().value(CanvasRenderer::composeKey(overlay));
    for (const auto &alive : {!lanePicture.expired(), !overlayPicture.expired(), !area.expired()})
        ASSERT_TRUE(alive);

    renderer->releaseCachedMaterials();
    // The video's material goes too: the backdrop shows its next frame.
    queues["v"]->push(canvastest::solidFrame(16, 16, 63, 102, 240), 25 * kMs);
    // Nodes of the last frame use them until the next frame is drawn.
    const QImage again = grab(30 * kMs);
    EXPECT_TRUE(lanePicture.expired());
    EXPECT_TRUE(overlayPicture.expired());
    EXPECT_TRUE(area.expired());
    EXPECT_GT(again.pixelColor(1440, 810).green(), 200) << "the lane shows its latest picture again";
    EXPECT_GT(again.pixelColor(240, 270).blue(), 200);
    EXPECT_GT(again.pixelColor(720, 270).red(), 200);
}

TEST_F(DrawingOverlays, TheWarmUpRunsAgainAfterTheMaterialsWereTaken)
{
    SyncedRenderer *own = add(); // not drawn by the window
    own->setVisible(false);
    const auto warmUpNodes = [own](QSGNode *root) {
        root->preprocess();
        int n = 0;
        for (QSGNode *child = root->firstChild(); child; child = child->nextSibling()) {
            QSGNode *node = child->type() == QSGNode::OpacityNodeType ? child->firstChild() : child;
            if (dynamic_cast<QSGFlatColorMaterial *>(static_cast<QSGGeometryNode *>(node)->material()))
                break;
            ++n;
        }
        return n;
    };
    QSGNode *root = own->updatePaintNode(nullptr, nullptr);
    EXPECT_EQ(warmUpNodes(root), 4);
    root = own->updatePaintNode(root, nullptr);
    EXPECT_EQ(warmUpNodes(root), 0);
    own->takeCachedMaterials();
    root = own->updatePaintNode(root, nullptr);
    EXPECT_EQ(warmUpNodes(root), 4);
    delete root;
    own->takeCachedMaterials();
}

} // namespace
