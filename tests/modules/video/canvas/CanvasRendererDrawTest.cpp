// Self-driven renderers drawing in 1920 x 1080 windows on the virtual
// display: what the probes see, the pipeline warm-up and the material escrow.
// The render loop is the environment's (QSG_RENDER_LOOP), basic by default.
#include "modules/video/runtime/CanvasRenderer.h"

#include "modules/video/runtime/MaterialEscrow.h"
#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/RgbaPictureMaterial.h"
#include "modules/video/runtime/TransitionMaterial.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/modules/video/canvas/RendererRig.h"

#include <QTest>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGFlatColorMaterial>
#include <QtQuick/QSGGeometryNode>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace canvastest;
using Type = transitions::TransitionSpec::Type;

class SyncedRenderer : public CanvasRenderer
{
public:
    using CanvasRenderer::CanvasRenderer;
    using CanvasRenderer::updatePaintNode;
};

bool threadedLoop()
{
    return qgetenv("QSG_RENDER_LOOP") == "threaded";
}

class DrawingRenderer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
            qputenv("QSG_RENDER_LOOP", "basic");
    }

    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->setColor(Qt::white); // the renderer's own background is black
        window->resize(1920, 1080);
        renderer = add();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // The items go before the window so that their materials go back
        // through the escrow while the scene graph still exists.
        window.reset();
    }

    SyncedRenderer *add()
    {
        auto *r = new SyncedRenderer(window->contentItem());
        r->setSize(QSizeF(1920, 1080));
        r->setClockService(&clock.service());
        r->setCanvasSize(QSize(1920, 1080));
        return r;
    }

    void source(SyncedRenderer *r, const QString &id)
    {
        auto queue = std::make_shared<videoengine::SourceFrameQueue>(8);
        r->setSourceQueue(id, queue);
        queues[id] = queue;
    }
    // 8-bit BT.709 limited-range colours.
    void red(const QString &id) { queues[id]->push(canvastest::solidFrame(16, 16, 63, 102, 240), 0); }
    void blue(const QString &id) { queues[id]->push(canvastest::solidFrame(16, 16, 32, 240, 118), 0); }

    // One self-driven frame at media time `ns`, probed at the centre.
    QColor frame(qint64 ns)
    {
        clock.set(ns);
        for (QQuickItem *item : window->contentItem()->childItems())
            item->update();
        const QImage image = window->grabWindow();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    MediaClock clock;
    std::unique_ptr<QQuickWindow> window;
    SyncedRenderer *renderer = nullptr;
    QHash<QString, std::shared_ptr<videoengine::SourceFrameQueue>> queues;
};

void expectNear(const QColor &actual, int r, int g, int b, int tolerance)
{
    EXPECT_NEAR(actual.red(), r, tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), g, tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), b, tolerance) << actual.name().toStdString();
}

TEST_F(DrawingRenderer, DrawsTheDueFrameOfASource)
{
    // Made inside a window: it ticks on its own timer at once.
    EXPECT_TRUE(renderer->tickTimerActive());
    source(renderer, "a");
    renderer->setLayers({layer("a")});
    red("a");
    const QColor drawn = frame(10 * kMs);
    EXPECT_GT(drawn.red(), 200);
    EXPECT_LT(drawn.green(), 40);
    EXPECT_LT(drawn.blue(), 40);
}

TEST_F(DrawingRenderer, DissolveMixesHalfWayAndDipShowsTheBackground)
{
    struct Case
    {
        Type type;
        qint64 durationMs;
    };
    for (const Case c : {Case{Type::Dissolve, 1000}, Case{Type::Dip, 500}}) {
        SCOPED_TRACE(int(c.type));
        const QString from = QStringLiteral("r%1").arg(int(c.type));
        const QString to = QStringLiteral("b%1").arg(int(c.type));
        source(renderer, from);
        source(renderer, to);
        red(from);
        blue(to);
        const qint64 base = 10'000 * kMs * int(c.type);
        renderer->setLayers({layer(from, "k")});
        const QColor redDrawn = frame(base);
        renderer->setLayers({switching(layer(to, "k"), from, c.type, c.durationMs * kMs)});
        frame(base + 100 * kMs); // starts here
        const QColor middle = frame(base + 100 * kMs + c.durationMs * kMs / 2);
        frame(base + 200 * kMs + c.durationMs * kMs);
        const QColor blueDrawn = frame(base + 300 * kMs + c.durationMs * kMs);
        if (c.type == Type::Dissolve)
            expectNear(middle, (redDrawn.red() + blueDrawn.red()) / 2, (redDrawn.green() + blueDrawn.green()) / 2,
                       (redDrawn.blue() + blueDrawn.blue()) / 2, 8);
        else
            expectNear(middle, 0, 0, 0, 8);
        EXPECT_GT(blueDrawn.blue(), 200);
    }
}

TEST_F(DrawingRenderer, CutKeepsTheOldPictureUntilTheNewSourcesFirstFrame)
{
    source(renderer, "a");
    source(renderer, "b");
    red("a");
    renderer->setLayers({layer("a", "k")});
    frame(10 * kMs);
    renderer->setLayers({switching(layer("b", "k"), "a", Type::Cut, 0)});
    EXPECT_GT(frame(20 * kMs).red(), 200);
    EXPECT_GT(frame(40 * kMs).red(), 200);
    blue("b");
    const QColor after = frame(60 * kMs);
    EXPECT_GT(after.blue(), 200);
    EXPECT_LT(after.red(), 40);
}

TEST_F(DrawingRenderer, WarmUpNodesComeFirstOnTheFirstFrameOnly)
{
    if (threadedLoop())
        GTEST_SKIP() << "the test syncs the renderer itself, on the thread of the basic loop";
    SyncedRenderer *own = add(); // not drawn by the window yet
    own->setVisible(false);
    const auto kinds = [own](QSGNode *root) {
        root->preprocess();
        QStringList out;
        for (QSGNode *child = root->firstChild(); child; child = child->nextSibling()) {
            QSGNode *node = child->type() == QSGNode::OpacityNodeType ? child->firstChild() : child;
            QSGMaterial *m = static_cast<QSGGeometryNode *>(node)->material();
            const auto *rgba = dynamic_cast<video::RgbaPictureMaterial *>(m);
            out.append(dynamic_cast<QSGFlatColorMaterial *>(m)        ? "background"
                       : dynamic_cast<video::TransitionMaterial *>(m) ? "transition"
                       : dynamic_cast<video::YuvVideoMaterial *>(m)   ? "yuv"
                       // the warm-up compose must have drawn into its target
                       : rgba ? (rgba->texture()->external() ? "rgba" : "rgba without compose")
                              : "?");
        }
        return out;
    };
    QSGNode *root = own->updatePaintNode(nullptr, nullptr);
    EXPECT_EQ(kinds(root), (QStringList{"yuv", "yuv", "transition", "rgba", "background"}));
    EXPECT_GT(own->deviceTextureSizeMax(), 0);
    root = own->updatePaintNode(root, nullptr);
    EXPECT_EQ(kinds(root), QStringList{"background"});
    delete root;
    own->takeCachedMaterials();
}

TEST_F(DrawingRenderer, TwoRenderersShareOneEscrowDrainedOnTheRenderThread)
{
    const QString escrowName = QString::fromLatin1(video::MaterialEscrowHolder::kObjectName);
    SyncedRenderer *idle = add();
    idle->setVisible(false); // never drawn: nothing cached, no escrow
    idle->releaseCachedMaterials();
    EXPECT_TRUE(window->findChildren<QObject *>(escrowName, Qt::FindDirectChildrenOnly).isEmpty());

    SyncedRenderer *second = add();
    source(renderer, "a");
    source(second, "b");
    red("a");
    blue("b");
    renderer->setLayers({layer("a")});
    second->setLayers({layer("b")});
    frame(10 * kMs);
    std::weak_ptr<video::YuvVideoMaterial> first = renderer->layerStates().find("a")->material;
    std::weak_ptr<video::YuvVideoMaterial> other = second->layerStates().find("b")->material;
    ASSERT_FALSE(first.expired());
    ASSERT_FALSE(other.expired());

    renderer->releaseCachedMaterials();
    second->releaseCachedMaterials();
    EXPECT_EQ(window->findChildren<QObject *>(escrowName, Qt::FindDirectChildrenOnly).size(), 1);
    // Nodes of the last frame still use them until the next one is drawn.
    frame(20 * kMs);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(other.expired());
    // Taken materials are made again by the next frames (the second
    // renderer draws on top).
    queues["b"]->push(canvastest::solidFrame(16, 16, 32, 240, 118), 15 * kMs);
    EXPECT_GT(frame(30 * kMs).blue(), 200);
}

TEST_F(DrawingRenderer, SceneGraphInvalidationDestroysCachedAndEscrowedMaterials)
{
    source(renderer, "a");
    red("a");
    renderer->setLayers({layer("a")});
    frame(10 * kMs);
    SyncedRenderer *second = add();
    source(second, "b");
    blue("b");
    second->setLayers({layer("b")});
    frame(20 * kMs);
    std::weak_ptr<video::YuvVideoMaterial> cached = renderer->layerStates().find("a")->material;
    std::weak_ptr<video::YuvVideoMaterial> escrowed = second->layerStates().find("b")->material;
    second->releaseCachedMaterials();
    ASSERT_FALSE(escrowed.expired()); // waits for the drain job
    ASSERT_FALSE(cached.expired());

    window->setPersistentSceneGraph(false);
    window->setPersistentGraphics(false);
    window->hide();
    window->releaseResources();
    QCoreApplication::processEvents();
    if (threadedLoop()) {
        // A hidden window's scene graph goes at once.
        EXPECT_TRUE(cached.expired());
        EXPECT_TRUE(escrowed.expired());
    }
    // The basic loop keeps it until the window goes.
    window.reset();
    EXPECT_TRUE(cached.expired());
    EXPECT_TRUE(escrowed.expired());
}

} // namespace
