// What reaches the virtual screen: a shown canvas patched to the screen
// fills it with the colour pushed into its content's sink, unpatched it
// shows in its floating window, hidden it is gone. The content runs on a
// real show thread; pixels are read back from the X server itself.

#include "tests/modules/video/manager/ManagerRig.h"

#include "engine/devices/EventThread.h"
#include "engine/screens/CanvasMonitor.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "modules/video/runtime/ShowDomain.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/compositor/CompositorRig.h"
#include "tests/modules/video/runtime/MessageCapture.h"
#include "tests/modules/video/runtime/YuvReference.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using managertest::ManagerFixture;
using managertest::RecordingEngine;
using video_test::leg;

const QRgb kRust = qRgb(200, 60, 40);

// One pixel of the X screen, as the server has it.
QRgb screenPixel(int x, int y)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
                  QStringLiteral("-draw_mouse"), QStringLiteral("0"), QStringLiteral("-video_size"),
                  QStringLiteral("1x1"), QStringLiteral("-i"),
                  QStringLiteral("%1+%2,%3").arg(QString::fromLocal8Bit(qgetenv("DISPLAY"))).arg(x).arg(y),
                  QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    ffmpeg.waitForFinished(-1);
    const QByteArray rgb = ffmpeg.readAllStandardOutput();
    if (rgb.size() != 3)
        return qRgb(1, 2, 3);
    return qRgb(quint8(rgb[0]), quint8(rgb[1]), quint8(rgb[2]));
}

bool near(QRgb seen, QRgb expected)
{
    return std::abs(qRed(seen) - qRed(expected)) <= 10 && std::abs(qGreen(seen) - qGreen(expected)) <= 10 &&
           std::abs(qBlue(seen) - qBlue(expected)) <= 10;
}

class CanvasManagerPixelsTest : public ManagerFixture
{
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        fed = new RecordingEngine(&clock.service());
    }
    void TearDown() override
    {
        // The manager goes before the content it released, on the show
        // thread with the engine.
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        domain.reset();
        monitor.reset();
        thread.reset();
        ManagerFixture::TearDown();
    }

    void startOnShowThread(CanvasManager::OverlayFactory overlays = {})
    {
        thread = std::make_unique<devices::EventThread>();
        monitor = std::make_unique<engine::CanvasMonitor>(*thread);
        manager = std::make_unique<CanvasManager>(&canvases, fed, monitor.get(), &registry);
        if (overlays)
            manager->setOverlayFactory(std::move(overlays));
        domain = std::make_unique<ShowDomain>();
        domain->adoptObject(fed);
        domain->adoptObject(manager->releaseContent());
        QCoreApplication::processEvents();
    }

    // Pushes a few frames of the colour into the canvas's idle sink.
    void feed(const QString &canvasId)
    {
        std::shared_ptr<videoengine::FanoutSink> sink;
        domain->runAndWait([&] { sink = fed->sinks.value(canvasId); });
        if (!sink)
            return;
        managertest::pushColourDueNow(*sink, kRust, clock.mediaNowNs());
    }

    // Keeps the canvases' idle sinks fed with the colour until the pixel
    // shows it (or, with `present` false, no longer does).
    void waitForPixel(const QStringList &canvasIds, int x, int y, bool present)
    {
        for (;;) {
            for (const QString &canvasId : canvasIds)
                feed(canvasId);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Closed windows go with deferred deletions, which plain event
            // processing leaves alone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (near(screenPixel(x, y), kRust) == present)
                return;
        }
    }

    compositortest::LiveClock clock;
    RecordingEngine *fed = nullptr;
    std::unique_ptr<ShowDomain> domain;
    std::unique_ptr<devices::EventThread> thread;
    std::unique_ptr<engine::CanvasMonitor> monitor;
};

TEST_F(CanvasManagerPixelsTest, PushedColourFillsTheScreenThenTheFloatingWindowThenGoes)
{
    addDisplay(QStringLiteral("d1"), QStringLiteral("qt:screen"));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"), true);
    canvas->setLegs({leg(QStringLiteral("d1"), true, 2)});
    const QString id = canvas->canvasId();
    startOnShowThread();
    ASSERT_NE(manager->windowFor({id, QStringLiteral("qt:screen")}), nullptr);

    waitForPixel({id}, 960, 540, true);
    EXPECT_TRUE(near(screenPixel(2, 2), kRust));
    EXPECT_TRUE(near(screenPixel(1917, 1077), kRust));

    // Unpatched: the floating window shows it.
    canvas->setLegs({});
    CanvasWindow *floating = manager->windowFor({id, QString()});
    ASSERT_NE(floating, nullptr);
    const QRect frame = floating->quickWindowForTest()->geometry();
    waitForPixel({id}, frame.center().x(), frame.center().y(), true);

    // Hidden: gone.
    canvas->setShow(false);
    EXPECT_EQ(manager->windowFor({id, QString()}), nullptr);
    waitForPixel({id}, frame.center().x(), frame.center().y(), false);
}

TEST_F(CanvasManagerPixelsTest, RendererTakenAwayIsGoneOnTheShowThreadWhenTheCallReturns)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    const QString id = canvas->canvasId();
    startOnShowThread();
    CanvasContent *content = manager->content();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->thread(), QThread::currentThread());

    auto renderer = std::make_unique<CanvasRenderer>();
    manager->registerDisplayRenderer(id, renderer.get(), QStringLiteral("A"), {}, 0, QString());
    QList<CanvasRenderer *> held;
    domain->runAndWait([&] { held = content->renderersOf(id); });
    ASSERT_EQ(held, QList<CanvasRenderer *>{renderer.get()});

    manager->dropDisplayRenderer({id, QStringLiteral("A")});
    // Read at once, without going through the show thread's queue: the
    // renderer may be destroyed now.
    EXPECT_TRUE(content->renderersOf(id).isEmpty());
    renderer.reset();
}

// The overlay document of the first production opened cannot be created
// (a required property the runtime does not set); later ones have none.
QQmlComponent *overlayMissingAProperty(QQmlEngine &engine)
{
    auto *component = new QQmlComponent(&engine);
    component->setData("import QtQuick\nItem { required property int lanes }", QUrl());
    return component;
}

TEST_F(CanvasManagerPixelsTest, OverlayThatCannotBeCreatedLeavesItsCanvasBlack)
{
    addDisplay(QStringLiteral("d1"), QStringLiteral("qt:screen"));
    CanvasData *broken = addCanvas(QStringLiteral("Broken"), true);
    broken->setLegs({leg(QStringLiteral("d1"), true, 2)});
    CanvasData *working = addCanvas(QStringLiteral("Working"), true);
    const QString brokenId = broken->canvasId();
    const QString workingId = working->canvasId();
    MessageCapture capture;
    int made = 0;
    startOnShowThread([&made](QQmlEngine &engine) -> QQmlComponent * {
        return made++ == 0 ? overlayMissingAProperty(engine) : nullptr;
    });

    CanvasCompositor *compositor = manager->compositorFor(brokenId, QString());
    ASSERT_NE(compositor, nullptr) << "registered and used all the same";
    EXPECT_FALSE(compositor->isValid());
    EXPECT_EQ(compositor->canvasRendererItem(), nullptr);
    QStringList warnings;
    for (const auto &message : capture.on(QStringLiteral("hvx.av.compositor"))) {
        if (message.type == QtWarningMsg)
            warnings << message.text;
    }
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(
        QStringLiteral("CanvasManager: compositor for canvas %1 failed to initialize -- its output will be black. "
                       "Reason: overlay could not be created")
            .arg(brokenId)))
        << warnings.first().toStdString();
    ASSERT_NE(manager->windowFor({brokenId, QStringLiteral("qt:screen")}), nullptr);

    // The working canvas's floating window shows the colour while the
    // broken canvas's screen, fed the same, stays black around it.
    CanvasWindow *floating = manager->windowFor({workingId, QString()});
    ASSERT_NE(floating, nullptr);
    const QRect frame = floating->quickWindowForTest()->geometry();
    waitForPixel({brokenId, workingId}, frame.center().x(), frame.center().y(), true);
    for (const QPoint corner : {QPoint(2, 2), QPoint(1917, 2), QPoint(2, 1077), QPoint(1917, 1077)}) {
        if (frame.adjusted(-8, -40, 8, 8).contains(corner))
            continue;
        EXPECT_EQ(screenPixel(corner.x(), corner.y()), qRgb(0, 0, 0)) << corner.x() << "," << corner.y();
    }
}

} // namespace
