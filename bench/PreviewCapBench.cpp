// One 1920 × 1080 canvas showing a still 1920 × 1080 picture, first watched
// by nothing but a canvas preview for 10 s, then by an output window instead
// for 10 s (bench/preview-cap). Prints the process CPU seconds of each phase
// and their ratio last.
#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/video/VideoEngine.h"
#include "engine/videoengine/FanoutSink.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasManager.h"
#include "modules/video/runtime/CanvasWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <ctime>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_ThemePlugin)

namespace {

constexpr int kSeconds = 10;
constexpr qint64 kFeedPeriodNs = 40'000'000;

// Hands each canvas's idle content a fan-out sink the bench feeds itself,
// so no decoding runs.
class StillEngine final : public engine::VideoEngine
{
public:
    explicit StillEngine(const clk::ClockService *clock) : engine::VideoEngine(clock) {}
    void setCanvasContentSink(ContentSink attach, ContentRelease release) override
    {
        m_attach = std::move(attach);
        m_release = std::move(release);
    }
    void addCanvas(const engine::CanvasConfig &config) override
    {
        auto sink = std::make_shared<videoengine::FanoutSink>();
        sinks.insert(config.id, sink);
        if (m_attach)
            m_attach(config.id, idleContentSourceId(config.id), videoengine::SourceFit::Stretch, sink, 0.0);
    }
    void removeCanvas(const QString &canvasId) override
    {
        sinks.remove(canvasId);
        if (m_release)
            m_release(canvasId, idleContentSourceId(canvasId));
    }
    void setCanvasResolution(const QString &, QSize) override {}

    QHash<QString, std::shared_ptr<videoengine::FanoutSink>> sinks;

private:
    ContentSink m_attach;
    ContentRelease m_release;
};

// A 4:2:0 picture with a gradient in each plane.
AVFrame *stillPicture()
{
    AVFrame *f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 1920;
    f->height = 1080;
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_BT709;
    av_frame_get_buffer(f, 1);
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(16 + (x * 219) / 1920);
    }
    for (int y = 0; y < 540; ++y) {
        for (int x = 0; x < 960; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(16 + (y * 224) / 540);
            f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(240 - (x * 224) / 960);
        }
    }
    return f;
}

// A virtual display has no vertical blank: a window that asks for a frame
// after each frame renders as fast as it can. Holding each window's render
// thread after its swap until the next 60 Hz grid point stands in for the
// blocking swap of a real display, at no CPU cost.
void paceAt60Hz(QQuickWindow *window)
{
    auto next = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [next] {
            constexpr auto period = std::chrono::nanoseconds(16'666'667);
            const auto now = std::chrono::steady_clock::now();
            *next += period;
            if (*next < now)
                *next = now + period - (now - *next) % period;
            std::this_thread::sleep_until(*next);
        },
        Qt::DirectConnection);
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Phase
{
    double cpuSeconds = 0;
    double wallSeconds = 0;
    quint64 frames = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // A canvas configuration without stores cannot save; that is expected.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    clk::SteadyWallClock wall;
    clk::ClockService clock(48000, wall);
    clock.adoptReference(clk::ReferenceSource::Device, 48000);
    clock.addRenderedBlock(48000LL * 36000);

    StillEngine engine(&clock);
    CanvasConfigManager canvases;
    auto *canvas = new CanvasData(&canvases);
    canvas->setName(QStringLiteral("Bench"));
    canvas->setResolution(QSize(1920, 1080));
    canvas->setShow(false);
    canvases.addCanvas(canvas);
    const QString id = canvas->canvasId();
    CanvasManager manager(&canvases, &engine, nullptr, nullptr);

    AVFrame *picture = stillPicture();
    qint64 nextFeedNs = clock.mediaNowContinuousNs();
    const auto feed = [&] {
        const qint64 now = clock.mediaNowContinuousNs();
        const std::shared_ptr<videoengine::FanoutSink> sink = engine.sinks.value(id);
        while (sink && nextFeedNs <= now + 4 * kFeedPeriodNs) {
            codec::VideoFrameRef frame;
            frame.adopt(picture);
            frame.presentationNs = nextFeedNs;
            sink->push(std::move(frame), nextFeedNs);
            nextFeedNs += kFeedPeriodNs;
        }
    };
    // The event loop waits between events, so the bench's own thread costs
    // what a console's would.
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, feed);
    feeder.start(10);
    const auto run = [&](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const auto measure = [&](CanvasCompositor *compositor) {
        run(1000); // settle
        Phase phase;
        const quint64 frames = compositor ? compositor->sceneForTest().framesCompleted() : 0;
        const double cpu = processCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        run(kSeconds * 1000);
        phase.cpuSeconds = processCpuSeconds() - cpu;
        phase.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
        phase.frames = compositor ? compositor->sceneForTest().framesCompleted() - frames : 0;
        return phase;
    };

    // The canvases panel: a tile in a window of its own.
    QQuickView panel;
    panel.resize(240, 140);
    auto *tile = new QQuickItem(panel.contentItem());
    tile->setSize(QSizeF(manager.previewTileWidth(16.0 / 9.0), 120));
    std::atomic<quint64> panelFrames{0};
    QObject::connect(
        &panel, &QQuickWindow::frameSwapped, &panel, [&panelFrames] { ++panelFrames; }, Qt::DirectConnection);
    paceAt60Hz(&panel);
    panel.show();
    run(500);

    if (!manager.attachPreview(id, tile)) {
        std::fprintf(stderr, "no preview for the canvas\n");
        return 1;
    }
    CanvasCompositor *compositor = manager.compositorFor(id, QString());
    if (!compositor || !compositor->isValid()) {
        std::fprintf(stderr, "compositor failed: %s\n", compositor ? qPrintable(compositor->lastError()) : "none");
        return 1;
    }
    const quint64 panelStart = panelFrames.load();
    const Phase preview = measure(compositor);
    const double panelRate = double(panelFrames.load() - panelStart) / (preview.wallSeconds + 1);

    manager.detachPreview(id);
    canvas->setShow(true);
    std::atomic<quint64> windowFrames{0};
    if (CanvasWindow *output = manager.windowFor({id, QString()})) {
        paceAt60Hz(output->quickWindowForTest());
        QObject::connect(
            output->quickWindowForTest(), &QQuickWindow::frameSwapped, output,
            [&windowFrames] { ++windowFrames; }, Qt::DirectConnection);
    }
    const Phase window = measure(manager.compositorFor(id, QString()));
    const double windowRate = double(windowFrames.load()) / (window.wallSeconds + 1);
    canvas->setShow(false);
    av_frame_free(&picture);

    std::printf("preview-only composed frames per second: %.1f\n", double(preview.frames) / preview.wallSeconds);
    std::printf("preview host window frames per second: %.1f\n", panelRate);
    std::printf("output window frames per second: %.1f\n", windowRate);
    std::printf("window composed frames per second: %.1f\n", double(window.frames) / window.wallSeconds);
    std::printf("preview-only cpu seconds (%d s): %.2f\n", kSeconds, preview.cpuSeconds);
    std::printf("window cpu seconds (%d s): %.2f\n", kSeconds, window.cpuSeconds);
    std::printf("preview-only cpu / window cpu: %.3f\n",
                window.cpuSeconds > 0 ? preview.cpuSeconds / window.cpuSeconds : 0.0);
    return 0;
}
