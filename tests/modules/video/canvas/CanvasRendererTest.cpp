#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/clk/OutputCadence.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/runtime/MessageCapture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>
#include <QtQuick/QQuickWindow>
#include <QtQuick/private/qquickitem_p.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

void pushFrames(videoengine::SourceFrameQueue &queue, int count)
{
    for (int i = 0; i < count; ++i)
        queue.push(canvastest::solidFrame(4, 4, 16, 128, 128), i * 1000);
}

bool repaintScheduled(CanvasRenderer &renderer)
{
    return QQuickItemPrivate::get(&renderer)->dirtyAttributes & QQuickItemPrivate::Content;
}

TEST(CanvasRenderer, CadenceSetsThePeriodAndTheTimer)
{
    struct Case
    {
        clk::Rational rate;
        qint64 periodNs;
        int intervalMs;
    };
    const Case cases[] = {
        {{60000, 1001}, 16'683'333, 16},
        {{50, 1}, 20'000'000, 20},
        {{1, 1}, 1'000'000'000, 1000},
        {{2'000'000, 1}, 500, 1},
    };
    for (const Case &c : cases) {
        CanvasRenderer renderer;
        clk::OutputCadence cadence(nullptr, c.rate, clk::RateDiscovery::FromDisplay);
        renderer.setCadence(&cadence);
        EXPECT_EQ(renderer.tickPeriodNs(), c.periodNs) << c.rate.num << "/" << c.rate.den;
        EXPECT_EQ(renderer.timerIntervalMs(), c.intervalMs) << c.rate.num << "/" << c.rate.den;
        renderer.setCadence(nullptr);
    }

    // Unusable rates leave the period alone; detaching keeps the last one.
    CanvasRenderer renderer;
    EXPECT_EQ(renderer.tickPeriodNs(), 16'666'666);
    clk::OutputCadence fifty(nullptr, {50, 1}, clk::RateDiscovery::Snapped);
    renderer.setCadence(&fifty);
    const clk::Rational bad[] = {{0, 1}, {25, 0}, {-5, 1}, {3'000'000'000LL, 1}};
    for (const clk::Rational &rate : bad) {
        clk::OutputCadence cadence(nullptr, rate, clk::RateDiscovery::FromDisplay);
        renderer.setCadence(&cadence);
        EXPECT_EQ(renderer.tickPeriodNs(), 20'000'000) << rate.num << "/" << rate.den;
        renderer.setCadence(nullptr);
    }
    EXPECT_EQ(renderer.tickPeriodNs(), 20'000'000);
    EXPECT_EQ(renderer.timerIntervalMs(), 20);
}

TEST(CanvasRenderer, RateTextsAndLockStateFollowTheCadence)
{
    CanvasRenderer renderer;
    EXPECT_EQ(renderer.cadenceRate(), QStringLiteral("—"));
    EXPECT_EQ(renderer.cadenceRateSource(), QStringLiteral("—"));
    EXPECT_EQ(renderer.lockState(), QStringLiteral("Unlocked"));
    EXPECT_EQ(renderer.tickCount(), 0);
    EXPECT_EQ(renderer.latencyOffsetNs(), 0);

    struct Case
    {
        clk::Rational rate;
        clk::RateDiscovery discovery;
        const char *text;
        const char *source;
    };
    const Case cases[] = {
        {{25, 1}, clk::RateDiscovery::FromDisplay, "25", "Exact"},
        {{30000, 1001}, clk::RateDiscovery::Snapped, "29.97", "Snapped"},
        {{60000, 1001}, clk::RateDiscovery::Defaulted, "59.94", "Fallback"},
        {{0, 1}, clk::RateDiscovery::Defaulted, "—", "Fallback"},
        {{25, 1}, static_cast<clk::RateDiscovery>(9), "25", "Unknown"},
    };
    for (const Case &c : cases) {
        clk::OutputCadence cadence(nullptr, c.rate, c.discovery);
        renderer.setCadence(&cadence);
        EXPECT_EQ(renderer.cadenceRate(), QString::fromUtf8(c.text));
        EXPECT_EQ(renderer.cadenceRateSource(), QString::fromUtf8(c.source));
        renderer.setCadence(nullptr);
    }

    clk::OutputCadence cadence(nullptr, {50, 1}, clk::RateDiscovery::FromDisplay);
    cadence.setLeadNs(4'000'000);
    QSignalSpy stats(&renderer, &CanvasRenderer::statsChanged);
    renderer.setCadence(&cadence);
    EXPECT_EQ(stats.count(), 1);
    EXPECT_EQ(renderer.latencyOffsetNs(), 4'000'000);
    renderer.currentDeadlineNs();
    renderer.currentDeadlineNs();
    EXPECT_EQ(renderer.tickCount(), 2);
    renderer.setCadence(nullptr);
}

TEST(CanvasRenderer, LockStateChangesAreLoggedWithTheirCause)
{
    MessageCapture messages;
    CanvasRenderer renderer;
    clk::OutputCadence unlocked(nullptr, {50, 1}, clk::RateDiscovery::FromDisplay);
    renderer.setCadence(&unlocked); // Unlocked → Unlocked: nothing to say
    renderer.setCadence(nullptr);
    clk::OutputCadence failed(nullptr, {50, 1}, clk::RateDiscovery::FromDisplay);
    failed.start(); // without a position it fails
    renderer.setCadence(&failed);
    EXPECT_EQ(renderer.lockState(), QStringLiteral("Failed"));
    renderer.setCadence(nullptr);

    const auto lines = messages.on(QStringLiteral("hvx.av.cadence"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].type, QtInfoMsg);
    EXPECT_TRUE(lines[0].text.startsWith(QStringLiteral("CanvasRenderer: lock state Unlocked -> Failed cause cadence "
                                                        "attached atNs ")))
        << lines[0].text.toStdString();
    EXPECT_TRUE(lines[1].text.startsWith(QStringLiteral("CanvasRenderer: lock state Failed -> Unlocked cause cadence "
                                                        "detached atNs ")))
        << lines[1].text.toStdString();
}

TEST(CanvasRenderer, StatsVisibilityIsReadAtConstruction)
{
    qputenv("HVX_CANVAS_STATS", "");
    CanvasRenderer shown;
    qunsetenv("HVX_CANVAS_STATS");
    CanvasRenderer hidden;
    EXPECT_TRUE(shown.statsVisible());
    EXPECT_FALSE(hidden.statsVisible());
}

TEST(CanvasRenderer, OverflowCountsFromWhenEachQueueWasStaged)
{
    CanvasRenderer renderer;
    auto a = std::make_shared<videoengine::SourceFrameQueue>(1);
    auto b = std::make_shared<videoengine::SourceFrameQueue>(1);
    pushFrames(*a, 6); // five drops before staging
    ASSERT_EQ(a->overflowDropCount(), 5);
    renderer.setSourceQueue("a", a);
    renderer.setSourceQueue("b", b);
    EXPECT_EQ(renderer.framesDroppedOverflow(), 0);
    EXPECT_EQ(renderer.overflowBySource(), QString());

    pushFrames(*a, 3);
    pushFrames(*b, 13);
    EXPECT_EQ(renderer.framesDroppedOverflow(), 15);
    EXPECT_EQ(renderer.overflowBySource(), QStringLiteral("a=3 b=12"));
    EXPECT_EQ(renderer.sourceQueue("a"), a);

    renderer.setSourceQueue("b", nullptr);
    EXPECT_EQ(renderer.framesDroppedOverflow(), 3);
    EXPECT_EQ(renderer.sourceQueue("b"), nullptr);
}

TEST(CanvasRenderer, StagedValuesWaitForTheNextTick)
{
    CanvasRenderer renderer;
    video::CanvasLayer layer;
    layer.source = "clip";
    renderer.setLayers({layer});
    ASSERT_EQ(renderer.stagedLayers().size(), 1);
    EXPECT_EQ(renderer.stagedLayers()[0].source, QStringLiteral("clip"));
    EXPECT_EQ(renderer.rasterSize(), QSize(-1, -1));

    QSignalSpy exact(&renderer, &CanvasRenderer::pixelExactChanged);
    renderer.setPixelExact(false);
    EXPECT_EQ(exact.count(), 0);
    renderer.setPixelExact(true);
    EXPECT_EQ(exact.count(), 1);
    EXPECT_TRUE(renderer.pixelExact());
}

// A window on the offscreen platform: the item is shown and in a scene.
class RendererInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(64, 64);
        renderer = new CanvasRenderer(window.contentItem());
    }

    QQuickWindow window;
    CanvasRenderer *renderer = nullptr;
};

TEST_F(RendererInWindow, HidingStopsTheTimerAndFlushesTheQueues)
{
    auto queue = std::make_shared<videoengine::SourceFrameQueue>(4);
    renderer->setSourceQueue("clip", queue);
    renderer->updateTicking();
    EXPECT_TRUE(renderer->tickTimerActive());
    pushFrames(*queue, 2);

    renderer->setVisible(false);
    EXPECT_FALSE(renderer->tickTimerActive());
    EXPECT_EQ(queue->depth(), 0);
    EXPECT_EQ(queue->flushCount(), 1u);

    renderer->setVisible(true);
    EXPECT_TRUE(renderer->tickTimerActive());

    // Driven by a heartbeat: no timer, and the queues stay.
    pushFrames(*queue, 2);
    renderer->setExternallyDriven(true);
    EXPECT_FALSE(renderer->tickTimerActive());
    EXPECT_EQ(queue->depth(), 2);

    // Out of the window: flushed as well.
    renderer->setParentItem(nullptr);
    EXPECT_EQ(queue->depth(), 0);
    delete renderer;
}

TEST_F(RendererInWindow, AnUnchangedMappingSchedulesNoRepaint)
{
    const QList<MappingQuad> mapping = {{QRect(0, 0, 100, 20), QRect(0, 0, 100, 20), 0}};
    QQuickItemPrivate::get(renderer)->dirtyAttributes = 0;
    renderer->setSurfaceMapping(mapping, {100, 20});
    EXPECT_TRUE(repaintScheduled(*renderer));
    EXPECT_EQ(renderer->surfaceMapping(), mapping);

    QQuickItemPrivate::get(renderer)->dirtyAttributes = 0;
    renderer->setSurfaceMapping(mapping, {100, 20});
    EXPECT_FALSE(repaintScheduled(*renderer));

    // Any field of a quad counts, the fold index included.
    QList<MappingQuad> moved = mapping;
    moved[0].row = 1;
    renderer->setSurfaceMapping(moved, {100, 20});
    EXPECT_TRUE(repaintScheduled(*renderer));
    QQuickItemPrivate::get(renderer)->dirtyAttributes = 0;
    renderer->setSurfaceMapping(moved, {100, 40});
    EXPECT_TRUE(repaintScheduled(*renderer));
}

} // namespace

namespace {

TEST(CanvasRenderer, DocumentsSeeItsProperties)
{
    qmlRegisterType<CanvasRenderer>("App.Video", 1, 0, "CanvasRenderer");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import App.Video 1.0\nCanvasRenderer { pixelExact: true }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_TRUE(object->property("pixelExact").toBool());
    EXPECT_EQ(object->property("cadenceRate").toString(), QStringLiteral("—"));
    EXPECT_EQ(object->property("lockState").toString(), QStringLiteral("Unlocked"));
    EXPECT_EQ(object->property("framesPresented").toInt(), 0);
    EXPECT_EQ(object->property("overflowBySource").toString(), QString());
    EXPECT_EQ(object->property("deviceTextureSizeMax").toInt(), 0);
}

} // namespace

namespace {

// A renderer living on a running thread (as inside a compositor scene):
// setters run there and the caller waits for them.
TEST(CanvasRenderer, SettersRunOnTheRenderersThread)
{
    QThread renderThread;
    auto *renderer = new CanvasRenderer;
    renderer->moveToThread(&renderThread);
    renderThread.start();

    QThread *ranOn = nullptr;
    QObject::connect(renderer, &CanvasRenderer::pixelExactChanged, renderer,
                     [&ranOn] { ranOn = QThread::currentThread(); }, Qt::DirectConnection);
    renderer->setPixelExact(true);
    EXPECT_EQ(ranOn, &renderThread);
    EXPECT_TRUE(renderer->pixelExact());
    clk::OutputCadence cadence(nullptr, {50, 1}, clk::RateDiscovery::FromDisplay);
    renderer->setCadence(&cadence);
    EXPECT_EQ(renderer->tickPeriodNs(), 20'000'000);

    QThread *home = QThread::currentThread();
    QMetaObject::invokeMethod(renderer, [renderer, home] { renderer->moveToThread(home); },
                              Qt::BlockingQueuedConnection);
    renderThread.quit();
    renderThread.wait();
    delete renderer;

    // A renderer whose thread does not run takes its steps at once.
    QThread idle;
    auto *waiting = new CanvasRenderer;
    waiting->moveToThread(&idle);
    ranOn = nullptr;
    QObject::connect(waiting, &CanvasRenderer::pixelExactChanged, waiting,
                     [&ranOn] { ranOn = QThread::currentThread(); }, Qt::DirectConnection);
    waiting->setPixelExact(true);
    EXPECT_EQ(ranOn, home);
    delete waiting;
}

} // namespace
