#include "engine/devices/EventThread.h"
#include "engine/devices/screens/ScreenMonitor.h"
#include "engine/screens/CanvasMonitor.h"
#include "engine/screens/ScreenIdentifier.h"
#include "platform/DisplayProvider.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

struct Rgb {
    int r = -1, g = -1, b = -1;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// One frame of the X display as the screen shows it, read by ffmpeg.
QByteArray grabScreen(QSize size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                  QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-i",
                  qEnvironmentVariable("DISPLAY"), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                  "-"});
    ffmpeg.waitForFinished(-1);
    return ffmpeg.readAllStandardOutput();
}

Rgb pixelAt(const QByteArray &frame, QSize size, QPoint at)
{
    const qsizetype offset = (qsizetype(at.y()) * size.width() + at.x()) * 3;
    if (offset + 2 >= frame.size())
        return {};
    return {uchar(frame[offset]), uchar(frame[offset + 1]), uchar(frame[offset + 2])};
}

TEST(ScreensXvfb, TheVirtualScreenIsIdentifiedByItsOutputName)
{
    devices::EventThread thread;
    const auto provider = devices::makeDisplayProvider(thread);
    const std::vector<devices::Display> displays = provider->enumerate();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].id, "qt:screen");
    EXPECT_EQ(displays[0].matchKey, "screen");
    EXPECT_EQ(displays[0].platform, 4);
    EXPECT_EQ(displays[0].width, 1920);
    EXPECT_EQ(displays[0].height, 1080);
    EXPECT_EQ(displays[0].rateNum, 0);
    EXPECT_EQ(displays[0].rateDen, 0);

    engine::CanvasMonitor monitor(thread);
    const QList<engine::CanvasMonitor::Labelled> available = monitor.availableScreens();
    ASSERT_EQ(available.size(), 1);
    EXPECT_EQ(available[0].id, QStringLiteral("qt:screen"));
    EXPECT_EQ(available[0].label, QStringLiteral("screen (1920x1080)"));
    EXPECT_EQ(monitor.screenMonitor()->screens()[0].matchKey, QStringLiteral("screen"));
    EXPECT_EQ(monitor.resolveScreen(QStringLiteral("qt:screen"), {}), QGuiApplication::primaryScreen());
}

TEST(ScreensXvfb, IdentifyWindowShowsOnTheScreen)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(engine::identify(screen, QStringLiteral("Main board")));
    QWindow *window = nullptr;
    for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
        if (candidate->objectName() == QLatin1String("screenIdentify"))
            window = candidate;
    }
    ASSERT_NE(window, nullptr);
    while (!window->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const QSize size = screen->size();
    const QPoint origin = window->geometry().topLeft();
    const Rgb background{0x00, 0x26, 0x3C};
    const Rgb border{0x00, 0xAE, 0xF3};
    // The first frames may precede the window's first paint.
    Rgb inside;
    Rgb edge;
    for (int attempt = 0; attempt < 50 && !(inside == background); ++attempt) {
        QCoreApplication::processEvents();
        const QByteArray frame = grabScreen(size);
        inside = pixelAt(frame, size, origin + QPoint(20, 20));
        edge = pixelAt(frame, size, origin + QPoint(4, 100));
    }
    EXPECT_EQ(inside, background) << inside.r << "," << inside.g << "," << inside.b;
    EXPECT_EQ(edge, border) << edge.r << "," << edge.g << "," << edge.b;
    delete window;
}

} // namespace
