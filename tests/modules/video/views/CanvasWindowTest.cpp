// Output windows on the virtual display: the display hold, full screen
// without a window manager, always-on-top and the aspect lock by the event
// filter, and the program view that goes with its window.
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "modules/video/runtime/ProgramTextureView.h"
#include "platform/DisplayAwake.h"
#include "platform/WindowPlatform.h"
#include "tests/modules/video/compositor/CompositorRig.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickView>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Mode = CanvasWindow::Mode;
using compositortest::waitUntil;

QScreen *screen()
{
    return QGuiApplication::primaryScreen();
}

TEST(DisplayAwake, HoldersCountAndNeverGoBelowNone)
{
    ASSERT_EQ(video::displayAwakeHolders(), 0);
    video::releaseDisplayAwake();
    EXPECT_EQ(video::displayAwakeHolders(), 0);
    video::holdDisplayAwake();
    video::holdDisplayAwake();
    EXPECT_EQ(video::displayAwakeHolders(), 2);
    video::releaseDisplayAwake();
    video::releaseDisplayAwake();
    video::releaseDisplayAwake();
    EXPECT_EQ(video::displayAwakeHolders(), 0);
    EXPECT_EQ(video::displayAwakeAssertionId(), 0u);
    EXPECT_FALSE(video::displayAwakeReportedByOs());
}

TEST(CanvasWindow, FullScreenWindowsHoldTheDisplaysWhileShown)
{
    ASSERT_EQ(video::displayAwakeHolders(), 0);
    CanvasWindow first(QStringLiteral("one"), Mode::Fullscreen, screen(), {}, {}, nullptr);
    auto second = std::make_unique<CanvasWindow>(QStringLiteral("two"), Mode::Fullscreen, screen(), QString(),
                                                 QSize(), nullptr);
    CanvasWindow floating(QStringLiteral("float"), Mode::Floating, nullptr, QStringLiteral("F"), QSize(320, 180),
                          nullptr);
    floating.setWindowVisible(true);
    EXPECT_EQ(video::displayAwakeHolders(), 0);

    first.setWindowVisible(true);
    second->setWindowVisible(true);
    EXPECT_EQ(video::displayAwakeHolders(), 2);
    // Shown plainly over the screen: a real, full-sized window.
    waitUntil([&] { return first.quickWindowForTest()->geometry() == screen()->geometry(); });
    EXPECT_TRUE(first.quickWindowForTest()->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_NE(first.quickWindowForTest()->windowStates(), Qt::WindowFullScreen);

    first.setWindowVisible(false);
    EXPECT_EQ(video::displayAwakeHolders(), 1);
    first.setWindowVisible(false);
    EXPECT_EQ(video::displayAwakeHolders(), 1);
    second.reset();
    EXPECT_EQ(video::displayAwakeHolders(), 0);
    floating.setWindowVisible(false);
    EXPECT_EQ(video::displayAwakeHolders(), 0);
}

TEST(CanvasWindow, FullScreenWithoutAScreenIsInert)
{
    CanvasWindow window(QStringLiteral("none"), Mode::Fullscreen, nullptr, {}, {}, nullptr);
    window.setWindowVisible(true);
    window.setAlwaysOnTop(true);
    window.setContentAspectLock(16, 9);
    window.setFitMode(programimage::OutputFit::Fill);
    EXPECT_FALSE(window.isWindowVisible());
    EXPECT_EQ(window.quickWindowForTest(), nullptr);
    EXPECT_EQ(window.presenterStats(0).ticks, 0u);
    EXPECT_EQ(window.canvasRendererItem(), nullptr);
    EXPECT_EQ(video::displayAwakeHolders(), 0);
}

TEST(CanvasWindow, AlwaysOnTopKeepsAShownWindowShownAndSilent)
{
    CanvasWindow window(QStringLiteral("top"), Mode::Floating, nullptr, QStringLiteral("Top"), QSize(320, 180),
                        nullptr);
    QSignalSpy visibility(&window, &CanvasWindow::visibilityChanged);
    window.setWindowVisible(true);
    EXPECT_EQ(visibility.count(), 1);
    for (bool on : {true, false, true}) {
        window.setAlwaysOnTop(on);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isWindowVisible());
        EXPECT_EQ(window.quickWindowForTest()->flags().testFlag(Qt::WindowStaysOnTopHint), on);
    }
    EXPECT_EQ(visibility.count(), 1);
    window.setWindowVisible(false);
    ASSERT_EQ(visibility.count(), 2);
    EXPECT_FALSE(visibility.last().at(0).toBool());
    window.setAlwaysOnTop(false); // hidden: stays hidden
    EXPECT_FALSE(window.isWindowVisible());
}

TEST(CanvasWindow, AspectLockCorrectsShowingAndDrags)
{
    EXPECT_FALSE(video::lockWindowContentAspectRatio(nullptr, 16, 9));
    CanvasWindow window(QStringLiteral("lock"), Mode::Floating, nullptr, QStringLiteral("Lock"), QSize(1280, 900),
                        nullptr);
    window.setContentAspectLock(0, 9);
    window.setWindowVisible(true);
    QQuickView &quick = *window.quickWindowForTest();
    QCoreApplication::processEvents();
    EXPECT_EQ(quick.size(), QSize(1280, 900));
    EXPECT_FALSE(video::lockWindowContentAspectRatio(&quick, 16, 9));

    window.setContentAspectLock(16, 9);
    waitUntil([&] { return quick.size() == QSize(1280, 720); });

    struct Drag
    {
        QSize to;
        QSize settled;
    };
    // A drag arrives as the resize event of the size the user pulled to; the
    // window server's own notices of it come later and would only repeat it.
    for (const Drag &d : {Drag{QSize(1300, 700), QSize(1300, 731)}, Drag{QSize(1290, 900), QSize(1600, 900)}}) {
        QResizeEvent drag(d.to, quick.size());
        QCoreApplication::sendEvent(&quick, &drag);
        waitUntil([&] { return quick.size() == d.settled; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(quick.size(), d.settled);
    }

    // A lock on a full-screen window changes nothing.
    CanvasWindow full(QStringLiteral("full"), Mode::Fullscreen, screen(), {}, {}, nullptr);
    full.setWindowVisible(true);
    full.setContentAspectLock(4, 3);
    waitUntil([&] { return full.quickWindowForTest()->geometry() == screen()->geometry(); });
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(full.quickWindowForTest()->geometry(), screen()->geometry());
}

TEST(CanvasWindow, SettingsReachTheViewAndItsStatistics)
{
    CanvasCompositor compositor(QStringLiteral("w"), CanvasCompositor::Scene{});
    CanvasWindow window(QStringLiteral("w"), Mode::Floating, nullptr, QStringLiteral("W"), QSize(320, 180),
                        &compositor);
    EXPECT_EQ(window.canvasRendererItem(), compositor.canvasRendererItem());
    auto *view = window.presenterForTest();
    ASSERT_NE(view, nullptr);
    window.setFitMode(programimage::OutputFit::Fill);
    window.setContentSize(QSize(640, 360));
    window.setPresentationOffsetNs(5);
    EXPECT_EQ(view->fitMode(), programimage::OutputFit::Fill);
    EXPECT_EQ(view->contentSize(), QSize(640, 360));
    window.setWindowVisible(true);
    waitUntil([&] { return window.presenterStats(0).ticks >= 3; });
    EXPECT_EQ(view->size(), QSizeF(320, 180));
    window.quickWindowForTest()->resize(400, 200);
    waitUntil([&] { return view->size() == QSizeF(400, 200); });
}

TEST(CanvasWindow, GoingTakesItsShownViewAlong)
{
    CanvasCompositor compositor(QStringLiteral("w"), CanvasCompositor::Scene{});
    auto window = std::make_unique<CanvasWindow>(QStringLiteral("w"), Mode::Floating, nullptr, QStringLiteral("W"),
                                                 QSize(320, 180), &compositor);
    const QPointer<ProgramTextureView> view = window->presenterForTest();
    ASSERT_FALSE(view.isNull());
    window->setWindowVisible(true);
    waitUntil([&] { return window->presenterStats(0).ticks >= 3; });
    window.reset();
    EXPECT_TRUE(view.isNull());
}

} // namespace
