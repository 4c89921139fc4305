// From a hot-button press to the clip's first picture on screen: the
// console's composition in-process on a fresh data folder, on a virtual
// display. Canvas "Main" (1280 x 720) fills the screen; hot button 1 plays
// a 4 s clip of one colour per second, red first, there and its tone on the
// Default Bus. Each of 20 presses runs press, 1 s, stop, 0.5 s and is timed
// from triggerHotButton to the first frameSwapped of the output window
// whose centre pixel, read back in afterRendering, is red. Also the
// window's swap interval and render time, the first level report of the
// bus above -60 dB after the press, and when the clip opened and became
// ready. The headline, last, is press-to-picture p50 over the budget of
// two frame periods plus the render median.
//
// Usage: hvx_bench_press_to_picture [presses]   (default 20)

#include "engine/bridge/AudioBridge.h"
#include "engine/show/Show.h"
#include "engine/video/VideoEngine.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/hotbuttons/runtime/HotButton.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/storebootstrap/StoreSession.h"
#include "modules/video/runtime/CanvasManager.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "src/InitSequence.h"
#include "tests/engine/videoengine/support/VideoMedia.h"
#include "tests/src/support/PictureShowSeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The compositors' scenes import these.
Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_ThemePlugin)

namespace {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ms(std::int64_t ns)
{
    return double(ns) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p / 100.0 * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Runs the event loop until `done` or `limitMs` passed.
bool waitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void waitMs(int durationMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < durationMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// What the render thread of the output window sees.
struct WindowWatch
{
    std::mutex mutex;
    std::int64_t beforeNs = 0;
    std::vector<double> renderMs;
    std::vector<std::int64_t> swaps;
    bool lastRed = false;
    // Armed by a press; the swap that shows red first takes it.
    std::int64_t armedAtNs = 0;
    std::int64_t redSwapNs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OSTREL Solutions"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorix"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QTemporaryDir folder;
    ConfigManager::setStorageLocationOverride(folder.path());
    StoreSession session;
    const BootstrapResult &opened = session.open(folder.path(), QStringLiteral("bench_picture_arena"),
                                                 QStringLiteral("bench_picture_director"));
    if (!opened.ok) {
        std::fprintf(stderr, "stores: %s\n", qPrintable(opened.error));
        return 1;
    }
    ConfigManager config;
    config.setStores(opened.stores);
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr);
    bool ready = false;
    QObject::connect(root.get(), &InitSequence::initReady, root.get(), [&ready] { ready = true; });
    root->start();
    if (!waitFor([&] { return ready; }, 60000)) {
        std::fprintf(stderr, "the console did not start\n");
        return 1;
    }

    const QString clip = folder.filePath(QStringLiteral("colours.mp4"));
    std::string error;
    if (!videomedia::writeColourClip(clip.toStdString(), {}, &error)) {
        std::fprintf(stderr, "clip: %s\n", error.c_str());
        return 1;
    }
    const QString mainId = picture_show::addCanvas(*root, QStringLiteral("Main"), QStringLiteral("qt:screen"));
    QString why;
    if (mainId.isEmpty() || !picture_show::seedButton(*root, 1, mainId, clip, &why)) {
        std::fprintf(stderr, "seed: %s\n", qPrintable(why));
        return 1;
    }
    const QString key = picture_show::videoSourceKey(*root, 1);
    const QString bus = picture_show::firstBusId(*root);

    CanvasWindow *window = nullptr;
    waitFor(
        [&] {
            window = root->canvasManager()->windowFor({mainId, QStringLiteral("qt:screen")});
            return window && window->quickWindowForTest() && window->quickWindowForTest()->isExposed();
        },
        20000);
    if (!window) {
        std::fprintf(stderr, "no output window on qt:screen\n");
        return 1;
    }
    QQuickView *view = window->quickWindowForTest();
    WindowWatch watch;
    QObject::connect(
        view, &QQuickWindow::beforeRendering, view,
        [&watch] {
            const std::lock_guard lock(watch.mutex);
            watch.beforeNs = nowNs();
        },
        Qt::DirectConnection);
    QObject::connect(
        view, &QQuickWindow::afterRendering, view,
        [&watch, view] {
            unsigned char pixel[4] = {0, 0, 0, 0};
            if (QOpenGLContext *context = QOpenGLContext::currentContext()) {
                const qreal dpr = view->effectiveDevicePixelRatio();
                context->functions()->glReadPixels(int(view->width() * dpr / 2), int(view->height() * dpr / 2), 1,
                                                   1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            }
            const std::int64_t after = nowNs();
            const std::lock_guard lock(watch.mutex);
            if (watch.beforeNs > 0)
                watch.renderMs.push_back(ms(after - watch.beforeNs));
            watch.lastRed = pixel[0] > 160 && pixel[1] < 100 && pixel[2] < 100;
        },
        Qt::DirectConnection);
    QObject::connect(
        view, &QQuickWindow::frameSwapped, view,
        [&watch] {
            const std::int64_t at = nowNs();
            const std::lock_guard lock(watch.mutex);
            watch.swaps.push_back(at);
            if (watch.armedAtNs > 0 && watch.redSwapNs == 0 && watch.lastRed)
                watch.redSwapNs = at;
        },
        Qt::DirectConnection);

    std::atomic<std::int64_t> pressNs{0};
    std::atomic<std::int64_t> soundNs{0};
    QObject::connect(root->audioBridge(), &engine::AudioBridge::busLevelChanged, root.get(),
                     [&](const QString &id, const QList<double> &rmsDb, const QList<double> &) {
                         if (id == bus && !rmsDb.isEmpty() && rmsDb.first() > -60.0 && pressNs > 0 && soundNs == 0)
                             soundNs = nowNs();
                     });
    std::int64_t openedNs = 0;
    std::int64_t readyNs = 0;
    QObject::connect(root->videoEngine(), &engine::VideoEngine::sourceOpened, root.get(),
                     [&](const QString &id, bool, const QString &) {
                         if (id == key && openedNs == 0)
                             openedNs = nowNs();
                     });
    QObject::connect(root->videoEngine(), &engine::VideoEngine::sourceReady, root.get(), [&](const QString &id) {
        if (id == key && readyNs == 0)
            readyNs = nowNs();
    });

    HotButtonManager *manager = root->hotButtonManager();
    HotButton *button = manager->hotButtonList(1);
    waitMs(1500);
    std::vector<double> toPicture;
    std::vector<double> toSound;
    std::vector<double> toOpened;
    std::vector<double> toReady;
    std::int64_t playingFrom = 0;
    std::int64_t playingTo = 0;
    std::vector<double> periods;
    int missed = 0;
    for (int i = 0; i < presses; ++i) {
        soundNs = 0;
        openedNs = 0;
        readyNs = 0;
        {
            const std::lock_guard lock(watch.mutex);
            watch.redSwapNs = 0;
            watch.armedAtNs = nowNs();
        }
        pressNs = nowNs();
        manager->triggerHotButton(1, false);
        waitMs(200);
        playingFrom = nowNs();
        waitMs(800);
        playingTo = nowNs();
        manager->triggerHotButton(1, false);
        waitMs(500);
        waitFor([&] { return !button->isBusy(); }, 5000);
        std::int64_t red = 0;
        {
            const std::lock_guard lock(watch.mutex);
            red = watch.redSwapNs;
            watch.armedAtNs = 0;
            // The swap interval while the clip plays.
            std::int64_t previous = 0;
            for (std::int64_t at : watch.swaps) {
                if (at >= playingFrom && at <= playingTo && previous > 0)
                    periods.push_back(ms(at - previous));
                previous = at;
            }
            watch.swaps.clear();
        }
        if (red > 0)
            toPicture.push_back(ms(red - pressNs));
        else
            ++missed;
        if (soundNs > 0)
            toSound.push_back(ms(soundNs - pressNs));
        if (openedNs > 0)
            toOpened.push_back(ms(openedNs - pressNs));
        if (readyNs > 0)
            toReady.push_back(ms(readyNs - pressNs));
        pressNs = 0;
    }

    std::vector<double> render;
    {
        const std::lock_guard lock(watch.mutex);
        render = watch.renderMs;
    }
    const double period = percentile(periods, 50);
    const double renderMedian = percentile(render, 50);
    const double budget = 2.0 * period + renderMedian;
    const double p50 = percentile(toPicture, 50);
    std::printf("presses: %d (%d without a red picture)\n", presses, missed);
    std::printf("press to picture p50 / p95 / max: %.1f / %.1f / %.1f ms\n", p50, percentile(toPicture, 95),
                toPicture.empty() ? NAN : *std::max_element(toPicture.begin(), toPicture.end()));
    std::printf("frame period (median swap interval while playing): %.2f ms\n", period);
    std::printf("render median (before to after rendering): %.2f ms\n", renderMedian);
    std::printf("press to sound (first bus level report above -60 dB) p50 / p95: %.1f / %.1f ms\n",
                percentile(toSound, 50), percentile(toSound, 95));
    std::printf("press to source opened p50: %.1f ms; press to source ready p50: %.1f ms\n",
                percentile(toOpened, 50), percentile(toReady, 50));
    std::printf("prepareSource to sourceReady median (prepared in the press's show-thread turn): %.1f ms\n",
                percentile(toReady, 50));
    std::printf("budget (2 x frame period + render median): %.2f ms\n", budget);
    std::printf("press to picture p50 / budget: %.2f\n", p50 / budget);
    std::fflush(stdout);

    root.reset();
    ConfigManager::setStorageLocationOverride(QString());
    return 0;
}
