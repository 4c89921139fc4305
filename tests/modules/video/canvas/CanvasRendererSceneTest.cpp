// The nodes a renderer builds, through its own sync and preprocess steps,
// without a window.
#include "modules/video/runtime/CanvasRenderer.h"

#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/TransitionMaterial.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/modules/video/canvas/RendererRig.h"

#include <QtQuick/QSGFlatColorMaterial>
#include <QtQuick/QSGGeometryNode>
#include <QtQuick/QSGOpacityNode>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace canvastest;
using Type = transitions::TransitionSpec::Type;

// The scene-graph steps a window would run, called by the test.
class SyncedRenderer : public CanvasRenderer
{
public:
    using CanvasRenderer::updatePaintNode;
};

// What one child of the root draws.
struct Drawn
{
    QString what; // "background", a source id, "transition", "?"
    double opacity = 1.0;
};

class SceneBuild : public ::testing::Test
{
protected:
    SceneBuild()
    {
        renderer.setClockService(&clock.service());
        renderer.setCanvasSize(QSize(1920, 1080));
        renderer.setSize(QSizeF(1920, 1080));
    }
    ~SceneBuild() override { delete root; }

    void source(const QString &id)
    {
        auto queue = std::make_shared<videoengine::SourceFrameQueue>(8);
        queue->push(canvastest::solidFrame(16, 16, 81, 90, 240), 0);
        renderer.setSourceQueue(id, queue);
    }

    QList<Drawn> frame(qint64 ns)
    {
        clock.set(ns);
        root = renderer.updatePaintNode(root, nullptr);
        root->preprocess();
        QList<Drawn> drawn;
        for (QSGNode *child = root->firstChild(); child; child = child->nextSibling()) {
            Drawn d;
            QSGNode *node = child;
            if (child->type() == QSGNode::OpacityNodeType) {
                d.opacity = static_cast<QSGOpacityNode *>(child)->opacity();
                node = child->firstChild();
            }
            QSGMaterial *material = static_cast<QSGGeometryNode *>(node)->material();
            d.what = QStringLiteral("?");
            if (dynamic_cast<QSGFlatColorMaterial *>(material))
                d.what = QStringLiteral("background");
            else if (dynamic_cast<video::TransitionMaterial *>(material))
                d.what = QStringLiteral("transition");
            for (auto it = renderer.layerStates().cbegin(); it != renderer.layerStates().cend(); ++it) {
                if (it->material.get() == material)
                    d.what = it.key();
            }
            drawn.append(d);
        }
        return drawn;
    }

    static QStringList names(const QList<Drawn> &drawn)
    {
        QStringList out;
        for (const Drawn &d : drawn)
            out.append(d.what);
        return out;
    }

    MediaClock clock;
    SyncedRenderer renderer;
    QSGNode *root = nullptr;
};

TEST_F(SceneBuild, NodesComeByAscendingZWithTransitionsAfterPlainLayers)
{
    for (const char *id : {"p", "q", "a", "b"})
        source(id);
    video::CanvasLayer top = layer("p", "top", QRectF(0, 0, 100, 100));
    top.z = 5;
    video::CanvasLayer bottom = layer("q", "bottom", QRectF(0, 0, 100, 100));
    bottom.z = 1;
    video::CanvasLayer a = layer("a", "k");
    a.z = 3;
    renderer.setLayers({top, bottom, a});
    frame(10 * kMs);
    video::CanvasLayer b = switching(layer("b", "k"), "a", Type::Dissolve, 1000 * kMs);
    b.z = 3;
    renderer.setLayers({top, bottom, b});
    frame(20 * kMs);
    EXPECT_EQ(names(frame(500 * kMs)), (QStringList{"background", "q", "transition", "p"}));
}

TEST_F(SceneBuild, BlankTransitionFadesTheIncomingPictureIn)
{
    // Into a blank outgoing side: the incoming layer alone, fading in.
    source("b");
    renderer.setLayers({switching(layer("b", "k"), "ghost", Type::Dissolve, 1000 * kMs)});
    frame(100 * kMs);
    const QList<Drawn> fading = frame(500 * kMs);
    ASSERT_EQ(names(fading), (QStringList{"background", "b"}));
    EXPECT_NEAR(fading[1].opacity, 0.4, 1e-9);
}

TEST_F(SceneBuild, GivenUpTransitionFadesTheOutgoingPictureOut)
{
    source("a");
    renderer.setLayers({layer("a", "j", QRectF(0, 0, 10, 10))});
    frame(600 * kMs);
    renderer.setLayers(
        {switching(layer("none", "j", QRectF(0, 0, 10, 10)), "a", Type::Dissolve, 1000 * kMs, 700 * kMs)});
    const QList<Drawn> waiting = frame(700 * kMs);
    EXPECT_EQ(names(waiting), (QStringList{"background", "a"}));
    EXPECT_DOUBLE_EQ(waiting[1].opacity, 1.0);
    frame(1700 * kMs); // gives up and starts
    const QList<Drawn> givenUp = frame(1950 * kMs);
    EXPECT_EQ(names(givenUp), (QStringList{"background", "a"}));
    EXPECT_NEAR(givenUp[1].opacity, 0.75, 1e-9);
}

TEST_F(SceneBuild, KeylessIncomingLayerIsFoundByItsFromSource)
{
    source("w");
    source("x");
    renderer.setLayers({layer("w")});
    frame(10 * kMs);
    renderer.setLayers({switching(layer("x"), "w", Type::Dissolve, 1000 * kMs)});
    frame(20 * kMs);
    EXPECT_EQ(names(frame(300 * kMs)), (QStringList{"background", "transition"}));
}

TEST_F(SceneBuild, PixelExactSamplesNearest)
{
    source("a");
    renderer.setLayers({layer("a")});
    frame(10 * kMs);
    const video::YuvVideoMaterial &material = *renderer.layerStates().find("a")->material;
    EXPECT_EQ(material.luma()->filtering(), QSGTexture::Linear);
    renderer.setPixelExact(true);
    frame(20 * kMs);
    EXPECT_EQ(material.luma()->filtering(), QSGTexture::Nearest);
    EXPECT_EQ(material.chroma()->filtering(), QSGTexture::Nearest);
}

TEST_F(SceneBuild, ZeroWidthItemDrawsNothingButStillTicks)
{
    source("a");
    renderer.setSize(QSizeF(0, 1080));
    renderer.setLayers({layer("a")});
    EXPECT_TRUE(frame(10 * kMs).isEmpty());
    EXPECT_EQ(renderer.framesPresented(), 1);
}

TEST_F(SceneBuild, NoWarmUpWithoutAGraphicsDevice)
{
    EXPECT_EQ(names(frame(10 * kMs)), QStringList{"background"});
}

} // namespace
