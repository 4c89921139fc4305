// The scene's construction, properties, users, resizing, device loss and the
// published ring, on real compositors on the virtual display.
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "tests/modules/video/compositor/CompositorRig.h"
#include "tests/modules/video/runtime/MessageCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Scene = video::detail::CompositorScene;
using namespace compositortest;

const char *kBroken = "import QtQuick\nItem { width: 10; height: \n";
const char *kNotAnItem = "import QtQml\nQtObject { required property string productionId\n"
                         "required property QtObject canvasRenderer\nrequired property QtObject scene }\n";

TEST(CompositorConstruction, OverlayCasesDecideValidity)
{
    struct Case
    {
        const char *name;
        std::function<CanvasCompositor::Scene()> scene;
        bool valid;
        QString errorStart;
    };
    const Case cases[] = {
        {"no overlay", [] { return CanvasCompositor::Scene{}; }, true, {}},
        {"null factory",
         [] {
             CanvasCompositor::Scene s;
             s.overlayComponent = [](QQmlEngine &) -> QQmlComponent * { return nullptr; };
             return s;
         },
         true, {}},
        {"band overlay", [] { return bandScene(); }, true, {}},
        {"errors", [] { return overlayScene(kBroken); }, false, QStringLiteral("overlay component:")},
        {"not an item", [] { return overlayScene(kNotAnItem); }, false,
         QStringLiteral("overlay could not be created (a required property may be unset): ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CanvasCompositor compositor(QStringLiteral("main"), c.scene());
        EXPECT_EQ(compositor.isValid(), c.valid) << compositor.lastError().toStdString();
        EXPECT_TRUE(compositor.lastError().startsWith(c.errorStart)) << compositor.lastError().toStdString();
        EXPECT_EQ(compositor.canvasRendererItem() != nullptr, c.valid);
        if (compositor.isValid()) {
            waitFrames(compositor, 2);
        } else {
            // Destroyed without a heartbeat: nothing was ever ticked.
            QCoreApplication::processEvents();
            EXPECT_EQ(compositor.sceneForTest().heartbeatTicks(), 0u);
            EXPECT_EQ(compositor.sceneForTest().framesStarted(), 0u);
        }
        EXPECT_EQ(compositor.nativeDevice().kind, 0);
    }
}

TEST(CompositorConstruction, RingDepthClampsAndUsers)
{
    CanvasCompositor compositor(QStringLiteral("main"), CanvasCompositor::Scene{});
    const std::pair<int, int> depths[] = {{0, 1}, {17, 16}, {-3, 1}, {5, 5}};
    for (auto [asked, held] : depths) {
        compositor.setTextureRingDepth(asked);
        EXPECT_EQ(compositor.textureRingDepth(), held) << asked;
    }
    compositor.setTextureRingDepth(1);
    compositor.acquire();
    EXPECT_FALSE(compositor.release());
    EXPECT_TRUE(compositor.release());

    CanvasCompositor fresh(QStringLiteral("other"), CanvasCompositor::Scene{});
    EXPECT_TRUE(fresh.release());
}

TEST(CompositorScene, DeclaredKeysReachTheOverlayAndUndeclaredOnesAreRefused)
{
    MessageCapture messages;
    CanvasCompositor compositor(QStringLiteral("main"), bandScene());
    ASSERT_TRUE(compositor.isValid());
    waitFrames(compositor, 3);
    EXPECT_EQ(qRed(pixel(compositor, 10, 10)), 255);
    EXPECT_EQ(qRed(pixel(compositor, 1000, 800)), 0); // the renderer's black outside the band

    compositor.setSceneProperties(QVariantMap{{QStringLiteral("band"), QColor(Qt::green)},
                                              {QStringLiteral("stray"), 4}});
    waitUntil([&] { return qGreen(pixel(compositor, 10, 10)) == 255; });
    EXPECT_EQ(qRed(pixel(compositor, 10, 10)), 0);
    int warnings = 0;
    for (const auto &m : messages.on(QStringLiteral("hvx.av.compositor")))
        warnings += m.text.contains(QStringLiteral("CanvasCompositor: scene key \"stray\" was not declared in "
                                                   "Scene::properties; refused"))
                        ? 1
                        : 0;
    EXPECT_EQ(warnings, 1);
}

TEST(CompositorScene, ResizeRebuildsTheRingAndRendersOneFrameIntoItsSecondSlot)
{
    // The frame after a build moves on from slot 0, so a ring of one slot
    // renders it into slot 0 again.
    const std::pair<int, int> depthAndSlot[] = {{3, 1}, {1, 0}};
    for (auto [depth, slot] : depthAndSlot) {
        SCOPED_TRACE(depth);
        CanvasCompositor compositor(QStringLiteral("main"), bandScene());
        ASSERT_TRUE(compositor.isValid());
        compositor.setTextureRingDepth(depth);
        waitUntil([&] { return compositor.sceneForTest().slotCount() == depth; });
        // One tick a second, so the resized frame is alone in the ring when read.
        compositor.setPresentationRate(1);
        waitFrames(compositor, 1);

        const quint64 before = compositor.sceneForTest().framesCompleted();
        compositor.setCanvasSize(QSize(3840, 2160));
        EXPECT_EQ(compositor.sceneForTest().slotTextureSize(), QSize(1920, 1080)); // queued: not yet
        waitUntil([&] { return compositor.sceneForTest().slotTextureSize() == QSize(3840, 2160); });
        waitUntil([&] { return compositor.sceneForTest().framesCompleted() > before; });
        const auto snapshot = compositor.sceneForTest().ringSnapshot();
        ASSERT_FALSE(snapshot.publishedSlots.isEmpty());
        EXPECT_EQ(snapshot.publishedSlots.front(), slot);
        EXPECT_EQ(compositor.selectTexture(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()).size,
                  QSize(3840, 2160));
        EXPECT_TRUE(compositor.lastError().isEmpty());
    }
}

TEST(CompositorScene, DeviceLossIsReportedOnceAndStopsFrames)
{
    CanvasCompositor compositor(QStringLiteral("main"), bandScene());
    ASSERT_TRUE(compositor.isValid());
    QSignalSpy lost(&compositor, &CanvasCompositor::deviceLost);
    waitFrames(compositor, 2);

    compositor.sceneForTest().setDebugForceDeviceLost(true);
    waitUntil([&] { return lost.count() >= 1; });
    const quint64 ticks = compositor.sceneForTest().heartbeatTicks();
    const quint64 frames = compositor.sceneForTest().framesCompleted();
    const auto stamps = compositor.sceneForTest().ringSnapshot().publishedStamps;
    // A sync offer is still released by the ticks that render nothing.
    compositor.setSceneProperty(QStringLiteral("band"), QColor(Qt::green));
    waitUntil([&] { return compositor.sceneForTest().heartbeatTicks() >= ticks + 5; });

    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(lost.at(0).at(0).toString(), QStringLiteral("GPU device lost; the process must restart"));
    EXPECT_EQ(compositor.lastError(), QStringLiteral("GPU device lost; the process must restart"));
    EXPECT_EQ(compositor.nativeDevice().kind, 0);
    EXPECT_EQ(compositor.sceneForTest().framesCompleted(), frames);
    EXPECT_EQ(compositor.sceneForTest().ringSnapshot().publishedStamps, stamps);

    compositor.setCanvasSize(QSize(1280, 720));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(compositor.sceneForTest().slotTextureSize(), QSize(1920, 1080));
}

TEST(PublishedRing, SelectsTheFrameDueAndCountsTheSkippedOnes)
{
    // A scene whose overlay failed has a ring and no heartbeat: only the
    // test publishes.
    CanvasCompositor compositor(QStringLiteral("main"), overlayScene(kBroken));
    Scene &scene = compositor.sceneForTest();
    scene.setDebugFailRebuilds(false);
    EXPECT_EQ(compositor.currentTexture().object, 0u);
    ASSERT_EQ(scene.slotCount(), 1);

    compositor.setTextureRingDepth(3);
    // The depth is applied by the next frame; the ring of published entries
    // follows the slots held, so grow it through a resize of the same size.
    compositor.setCanvasSize(QSize(1920, 1080));
    waitUntil([&] { return scene.slotCount() == 3; });
    // The resize rendered one frame; start the published ring afresh.
    compositor.setCanvasSize(QSize(1920, 1080));
    waitUntil([&] { return scene.ringSnapshot().publishedSlots.size() == 1; });
    const qint64 base = scene.ringSnapshot().publishedStamps.front();

    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(scene.publishForTest({{quint64(10 + i), 0}, base + 100 * i, i % 3, QSize(1920, 1080), false},
                                         base + 100 * i));
    EXPECT_FALSE(scene.publishForTest({{99, 0}, base + 300, 0, QSize(1920, 1080), false}, base + 300));

    struct Case
    {
        qint64 display;
        qint64 last;
        qint64 stamp; // 0: nothing
        int skipped;
    };
    const qint64 none = std::numeric_limits<qint64>::min();
    const Case cases[] = {
        {250, 100, 200, 0}, {350, 100, 300, 1}, {350, 300, 300, 0}, {50, none, 0, 0}, {200, none, 200, 0},
        {350, none, 300, 0},
    };
    for (const Case &c : cases) {
        const auto selection = compositor.selectTexture(base + c.display, c.last == none ? none : base + c.last);
        EXPECT_EQ(selection.valid, c.stamp != 0) << c.display;
        if (c.stamp != 0) {
            EXPECT_EQ(selection.stampNs, base + c.stamp) << c.display;
            EXPECT_EQ(selection.native.object, quint64(10 + c.stamp / 100)) << c.display;
            EXPECT_EQ(selection.size, QSize(1920, 1080));
        } else {
            EXPECT_EQ(selection.size, QSize(-1, -1));
        }
        EXPECT_EQ(selection.skipped, c.skipped) << c.display;
        EXPECT_TRUE(selection.reference.isEmpty());
    }
    EXPECT_EQ(compositor.currentTexture().object, 13u);
    EXPECT_EQ(NativeTextureReference::debugLiveCount(), 0);

    EXPECT_FALSE(scene.reuploadKeepWarm());
    EXPECT_EQ(compositor.currentFrameForReupload(), nullptr);
    EXPECT_TRUE(scene.reuploadKeepWarm());
}

TEST(PublishedRing, ARefusedDepthKeepsTheOldSlotsAndSaysWhy)
{
    CanvasCompositor compositor(QStringLiteral("main"), bandScene());
    ASSERT_TRUE(compositor.isValid());
    Scene &scene = compositor.sceneForTest();
    compositor.setTextureRingDepth(3);
    waitUntil([&] { return scene.slotCount() == 3; });

    scene.setDebugFailRebuilds(true);
    compositor.setTextureRingDepth(4);
    waitUntil([&] { return !compositor.ringRebuildError().isEmpty(); });
    EXPECT_EQ(compositor.ringRebuildError(),
              QStringLiteral("debug: forced slot allocation failure (4 frames refused; still holding 3)"));
    EXPECT_EQ(compositor.textureRingDepth(), 3);
    waitFrames(compositor, 4);
    EXPECT_EQ(scene.slotCount(), 3);

    scene.setDebugFailRebuilds(false);
    compositor.setTextureRingDepth(4);
    waitUntil([&] { return scene.slotCount() == 4; });
    waitFrames(compositor, 1);
    EXPECT_TRUE(compositor.ringRebuildError().isEmpty());
    EXPECT_TRUE(compositor.lastError().isEmpty());
}

} // namespace
