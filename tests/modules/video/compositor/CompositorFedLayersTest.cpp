// Compositors whose renderer draws video layers fed from frame queues:
// what a frame shows at its tick time, which slots a reader can select while
// one is rendered, the frames before the heartbeat, and the heartbeat's grid
// after a stall.
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/compositor/CompositorRig.h"
#include "tests/modules/video/runtime/YuvReference.h"

#include "engine/videoengine/SourceFrameQueue.h"

#include <QMutex>
#include <QMutexLocker>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Scene = video::detail::CompositorScene;
using namespace compositortest;
constexpr qint64 kMs = 1'000'000;

const QRgb kRust = qRgb(200, 60, 40);
const QRgb kTeal = qRgb(40, 170, 160);
const QRgb kSky = qRgb(70, 90, 210);

codec::VideoFrameRef picture(QRgb colour)
{
    const Yuv yuv = yuvOf(qRed(colour), qGreen(colour), qBlue(colour));
    return canvastest::solidFrame(64, 64, int(std::lround(yuv.y)), int(std::lround(yuv.cb)),
                                  int(std::lround(yuv.cr)));
}

bool near(QRgb seen, QRgb expected)
{
    return std::abs(qRed(seen) - qRed(expected)) <= 8 && std::abs(qGreen(seen) - qGreen(expected)) <= 8 &&
           std::abs(qBlue(seen) - qBlue(expected)) <= 8;
}

std::string describe(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour)).toStdString();
}

// Two video layers, the left and the right half of the canvas, each with
// its own queue.
struct FedLayers
{
    explicit FedLayers(CanvasCompositor &compositor)
    {
        CanvasRenderer *renderer = compositor.canvasRendererItem();
        renderer->setCanvasSize(QSize(1920, 1080));
        renderer->setSourceQueue(QStringLiteral("left"), left);
        renderer->setSourceQueue(QStringLiteral("right"), right);
        QList<video::CanvasLayer> layers;
        for (int i = 0; i < 2; ++i) {
            video::CanvasLayer layer;
            layer.source = i == 0 ? QStringLiteral("left") : QStringLiteral("right");
            layer.area = QRectF(960.0 * i, 0, 960, 1080);
            layer.fit = 2;
            layers.append(layer);
        }
        renderer->setLayers(layers);
    }

    // Keeps both queues holding pictures up to 120 ms past `nowNs`, one
    // every 40 ms.
    void feed(qint64 nowNs)
    {
        if (nextNs < nowNs - 40 * kMs)
            nextNs = nowNs - 40 * kMs;
        for (; nextNs <= nowNs + 120 * kMs; nextNs += 40 * kMs) {
            left->push(picture(kRust), nextNs);
            right->push(picture(kTeal), nextNs);
        }
    }

    std::shared_ptr<videoengine::SourceFrameQueue> left = std::make_shared<videoengine::SourceFrameQueue>(8);
    std::shared_ptr<videoengine::SourceFrameQueue> right = std::make_shared<videoengine::SourceFrameQueue>(8);
    qint64 nextNs = 0;
};

TEST(FedLayers, EachFrameShowsThePicturesDueAtItsTickTime)
{
    SetClock clock;
    clock.set(1'000 * kMs);
    CanvasCompositor compositor(QStringLiteral("main"), CanvasCompositor::Scene{});
    ASSERT_TRUE(compositor.isValid()) << compositor.lastError().toStdString();
    FedLayers fed(compositor);
    clock.drive(compositor);
    fed.left->push(picture(kRust), 900 * kMs);
    fed.left->push(picture(kSky), 1'200 * kMs);
    fed.right->push(picture(kTeal), 500 * kMs);

    // The picture of 1.2 s is not due at 1.0 s.
    waitUntil([&] { return near(pixel(compositor, 480, 540), kRust); });
    EXPECT_TRUE(near(pixel(compositor, 1440, 540), kTeal)) << describe(pixel(compositor, 1440, 540));
    waitFrames(compositor, 3);
    EXPECT_TRUE(near(pixel(compositor, 480, 540), kRust)) << describe(pixel(compositor, 480, 540));
    const Scene::RingSnapshot before = compositor.sceneForTest().ringSnapshot();
    ASSERT_EQ(before.publishedSlots, QList<int>{0});
    EXPECT_EQ(before.publishedStamps, QList<qint64>{1'000 * kMs});

    // One slot: the newer frame replaces the published entry, the right
    // half repeats its picture.
    clock.set(1'250 * kMs);
    waitUntil([&] { return near(pixel(compositor, 480, 540), kSky); });
    EXPECT_TRUE(near(pixel(compositor, 1440, 540), kTeal)) << describe(pixel(compositor, 1440, 540));
    waitFrames(compositor, 1);
    const Scene::RingSnapshot after = compositor.sceneForTest().ringSnapshot();
    EXPECT_EQ(after.publishedSlots, QList<int>{0});
    EXPECT_EQ(after.publishedStamps, QList<qint64>{1'250 * kMs});
    const auto selection = compositor.selectTexture(1'300 * kMs, 1'000 * kMs);
    EXPECT_TRUE(selection.valid);
    EXPECT_EQ(selection.stampNs, 1'250 * kMs);
    EXPECT_EQ(selection.skipped, 0);
    EXPECT_EQ(fed.left->depth(), 0);
}

// A reader may select a slot only while nothing renders into it, except in a
// ring of one slot, whose entry stays selectable until the next push
// replaces it.
TEST(FedLayers, WhileASlotIsRenderedReadersSelectOnlyTheOthers)
{
    struct Case
    {
        int depth;
        bool renderedSlotSelectable;
    };
    for (const Case c : {Case{1, true}, Case{3, false}}) {
        SCOPED_TRACE(c.depth);
        LiveClock clock;
        CanvasCompositor compositor(QStringLiteral("main"), bandScene());
        ASSERT_TRUE(compositor.isValid());
        FedLayers fed(compositor);
        clock.drive(compositor);
        compositor.setTextureRingDepth(c.depth);
        Scene &scene = compositor.sceneForTest();
        waitUntil([&] {
            fed.feed(clock.mediaNowNs());
            return scene.slotCount() == c.depth && !scene.ringSnapshot().publishedSlots.isEmpty();
        });

        QMutex mutex;
        std::vector<Scene::RingSnapshot> seen;
        QQuickWindow *window = compositor.canvasRendererItem()->window();
        const auto connection = QObject::connect(
            window, &QQuickWindow::beforeRendering, window,
            [&] {
                const Scene::RingSnapshot snapshot = scene.ringSnapshot();
                QMutexLocker lock(&mutex);
                seen.push_back(snapshot);
            },
            Qt::DirectConnection);
        const quint64 target = scene.framesCompleted() + 12;
        waitUntil([&] {
            fed.feed(clock.mediaNowNs());
            return scene.framesCompleted() >= target;
        });
        stopSeeing(compositor, connection);

        QMutexLocker lock(&mutex);
        ASSERT_GE(seen.size(), 10u);
        for (const Scene::RingSnapshot &s : seen) {
            EXPECT_EQ(s.publishedSlots.contains(s.currentSlot), c.renderedSlotSelectable)
                << "rendering slot " << s.currentSlot << " of " << s.publishedSlots.size() << " published";
            EXPECT_LE(s.publishedSlots.size(), c.renderedSlotSelectable ? 1 : c.depth - 1);
        }
        EXPECT_GT(compositor.canvasRendererItem()->framesPresented(), 0);
    }
}

// The pre-warm frames render before the heartbeat starts: they count as no
// frame and publish nothing.
TEST(FedLayers, NoFrameIsCountedOrPublishedBeforeTheFirstTick)
{
    SetClock clock;
    clock.set(1'000 * kMs);
    CanvasCompositor compositor(QStringLiteral("main"), bandScene());
    ASSERT_TRUE(compositor.isValid());
    Scene &scene = compositor.sceneForTest();
    struct Seen
    {
        int preWarm = 0;
        quint64 ticks = 0;
        quint64 started = 0;
        quint64 completed = 0;
        qsizetype published = 0;
    };
    const auto look = [&] {
        Seen seen;
        betweenFrames(compositor, [&] {
            seen = {scene.preWarmFrames(), scene.heartbeatTicks(), scene.framesStarted(), scene.framesCompleted(),
                    scene.ringSnapshot().publishedSlots.size()};
        });
        return seen;
    };
    const Seen first = look();
    EXPECT_EQ(first.preWarm, 3);
    EXPECT_EQ(first.started, first.ticks);
    EXPECT_EQ(first.completed, first.ticks);
    EXPECT_EQ(first.published, first.ticks > 0 ? 1 : 0);

    // Fed layers change nothing about the count: one frame per tick.
    FedLayers fed(compositor);
    clock.drive(compositor);
    fed.feed(1'000 * kMs);
    waitFrames(compositor, 3);
    const Seen later = look();
    EXPECT_EQ(later.started, later.ticks);
    EXPECT_EQ(later.completed, later.ticks);
    EXPECT_TRUE(near(pixel(compositor, 1440, 540), kTeal)) << describe(pixel(compositor, 1440, 540));

    // The device statistics are gathered on the render thread while it
    // ticks.
    EXPECT_TRUE(scene.debugRhiStatistics().answered);
}

// A tick between one and two periods late keeps every grid point: the ticks
// after it come at once until the grid is caught up. A later one drops the
// points it missed but keeps the grid's phase.
TEST(FedLayers, AStallKeepsTheHeartbeatGrid)
{
    struct Case
    {
        int stallMs;
        bool pointsDropped;
    };
    // Five frames a second leave the grid room for a busy machine.
    constexpr qint64 kPeriod = 200 * kMs;
    for (const Case c : {Case{450, false}, Case{900, true}}) {
        SCOPED_TRACE(c.stallMs);
        LiveClock clock;
        CanvasCompositor compositor(QStringLiteral("main"), bandScene());
        ASSERT_TRUE(compositor.isValid());
        FedLayers fed(compositor);
        clock.drive(compositor);
        compositor.setPresentationRate(5);
        Scene &scene = compositor.sceneForTest();
        const auto grid = [&] {
            std::pair<quint64, qint64> at;
            betweenFrames(compositor, [&] { at = {scene.heartbeatTicks(), scene.nextDueNs()}; });
            return at;
        };
        qint64 period = 0;
        waitUntil([&] {
            fed.feed(clock.mediaNowNs());
            betweenFrames(compositor, [&] { period = scene.periodInForceNs(); });
            return period == kPeriod;
        });
        waitFrames(compositor, 2);
        const auto [ticksBefore, dueBefore] = grid();

        FrameCosts costs(compositor);
        scene.setDebugStallMs(c.stallMs);
        const quint64 target = scene.framesCompleted() + 4;
        waitUntil([&] {
            fed.feed(clock.mediaNowNs());
            return scene.framesCompleted() >= target;
        });
        const auto [ticksAfter, dueAfter] = grid();

        const qint64 span = dueAfter - dueBefore;
        EXPECT_EQ(span % kPeriod, 0) << span;
        const auto points = quint64(span / kPeriod);
        if (c.pointsDropped)
            EXPECT_GT(points, ticksAfter - ticksBefore);
        else
            EXPECT_EQ(points, ticksAfter - ticksBefore);
        const std::vector<qint64> seen = costs.costs();
        ASSERT_FALSE(seen.empty());
        EXPECT_GE(*std::max_element(seen.begin(), seen.end()), c.stallMs * kMs);
    }
}

} // namespace
