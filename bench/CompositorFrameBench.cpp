// The wall time of one compositor frame (bench/compositor-frame): a 1920 x
// 1080 canvas compositor on a 60/1 cadence for 10 s, its renderer drawing
// four video layers, each fed 1080p yuv420p pictures at 30 fps stamped on
// the media clock. Two layouts: a 2 x 2 grid, and four full-canvas layers
// with the upper three at half opacity. Needs a display with OpenGL.
#include "engine/clk/AudioPosition.h"
#include "engine/clk/ClockService.h"
#include "engine/clk/OutputCadence.h"
#include "engine/clk/SteadyWallClock.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kLayers = 4;
constexpr int kPicturesPerSource = 3;
constexpr qint64 kPictureNs = 33'333'333; // 30 fps
constexpr qint64 kWarmUpMs = 1'000;
constexpr qint64 kMeasureMs = 10'000;
constexpr double kPeriodMs = 1000.0 / 60.0;

AVFrame *makeYuv420(int shade)
{
    AVFrame *f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 1920;
    f->height = 1080;
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_BT709;
    av_frame_get_buffer(f, 0);
    for (int row = 0; row < 1080; ++row)
        std::memset(f->data[0] + std::ptrdiff_t(row) * f->linesize[0], 16 + (shade + row / 8) % 200, 1920);
    for (int plane = 1; plane < 3; ++plane) {
        for (int row = 0; row < 540; ++row)
            std::memset(f->data[plane] + std::ptrdiff_t(row) * f->linesize[plane], 96 + plane * 16 + shade % 32,
                        960);
    }
    return f;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

QList<video::CanvasLayer> gridLayers()
{
    QList<video::CanvasLayer> out;
    for (int i = 0; i < kLayers; ++i) {
        video::CanvasLayer l;
        l.source = QStringLiteral("s%1").arg(i);
        l.area = QRectF((i % 2) * 960.0, (i / 2) * 540.0, 960.0, 540.0);
        l.fit = 2;
        l.z = i;
        out.append(l);
    }
    return out;
}

QList<video::CanvasLayer> stackedLayers()
{
    QList<video::CanvasLayer> out;
    for (int i = 0; i < kLayers; ++i) {
        video::CanvasLayer l;
        l.source = QStringLiteral("s%1").arg(i);
        l.area = QRectF(0, 0, 1920, 1080);
        l.fit = 2;
        l.z = i;
        l.opacity = i == 0 ? 1.0 : 0.5;
        out.append(l);
    }
    return out;
}

struct Figures
{
    double p50Ms = 0;
    double p99Ms = 0;
    double ticksPerSecond = 0;
    quint64 synced = 0;
    quint64 renderOnly = 0;
    int presented = 0;
    std::size_t frames = 0;
};

// Runs one compositor with the given layers and measures every frame's
// wall time after the warm-up.
bool measure(const QList<video::CanvasLayer> &layers, const std::vector<AVFrame *> &pictures, Figures &figures)
{
    clk::ClockService clock(48000, clk::steadyWallClock());
    clock.adoptReference(clk::ReferenceSource::Device, 48000);
    clock.addRenderedBlock(48000LL * 36000);
    clk::AudioPosition position(&clock);
    clk::OutputCadence cadence(&position, clk::Rational{60, 1}, clk::RateDiscovery::FromDisplay);
    position.start();
    cadence.start();

    CanvasCompositor compositor(QStringLiteral("bench"), CanvasCompositor::Scene{});
    if (!compositor.isValid()) {
        std::fprintf(stderr, "compositor not valid: %s\n", qPrintable(compositor.lastError()));
        return false;
    }
    video::detail::CompositorScene &scene = compositor.sceneForTest();
    CanvasRenderer *renderer = compositor.canvasRendererItem();
    renderer->setClockService(&clock);
    renderer->setCadence(&cadence);
    renderer->setCanvasSize(QSize(1920, 1080));

    std::vector<std::shared_ptr<videoengine::SourceFrameQueue>> queues;
    for (int i = 0; i < kLayers; ++i) {
        queues.push_back(std::make_shared<videoengine::SourceFrameQueue>(8));
        renderer->setSourceQueue(QStringLiteral("s%1").arg(i), queues.back());
    }
    renderer->setLayers(layers);
    qint64 nextDue = clock.mediaNowContinuousNs();
    const auto feed = [&] {
        const qint64 now = clock.mediaNowContinuousNs();
        if (nextDue < now - kPictureNs)
            nextDue = now - kPictureNs;
        for (; nextDue <= now + 3 * kPictureNs; nextDue += kPictureNs) {
            const std::size_t k = std::size_t(nextDue / kPictureNs % kPicturesPerSource);
            for (int i = 0; i < kLayers; ++i) {
                codec::VideoFrameRef ref;
                ref.adopt(pictures[std::size_t(i) * kPicturesPerSource + k]);
                queues[std::size_t(i)]->push(std::move(ref), nextDue);
            }
        }
    };

    // While frame n renders, the cost of frame n - 1 is the last one stored.
    QMutex mutex;
    bool measuring = false;
    quint64 lastCounted = 0;
    std::vector<double> costMs;
    QQuickWindow *window = renderer->window();
    const QMetaObject::Connection connection = QObject::connect(
        window, &QQuickWindow::beforeRendering, window,
        [&] {
            const quint64 completed = scene.framesCompleted();
            const qint64 cost = compositor.lastFrameCostNs();
            QMutexLocker lock(&mutex);
            if (measuring && completed != lastCounted) {
                lastCounted = completed;
                costMs.push_back(double(cost) / 1e6);
            }
        },
        Qt::DirectConnection);

    // The feeder runs on a timer, so the GUI thread sleeps between pictures
    // and leaves the cores to the render thread and the rasteriser.
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, feed);
    feeder.start(10);
    const auto runFor = [](qint64 ms) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
        loop.exec();
    };
    feed();
    runFor(kWarmUpMs);
    {
        QMutexLocker lock(&mutex);
        lastCounted = scene.framesCompleted();
        measuring = true;
    }
    const quint64 ticks0 = scene.heartbeatTicks();
    const quint64 synced0 = scene.syncedFrames();
    const quint64 renderOnly0 = scene.renderOnlyFrames();
    const int presented0 = renderer->framesPresented();
    QElapsedTimer elapsed;
    elapsed.start();
    runFor(kMeasureMs);
    const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
    feeder.stop();
    {
        QMutexLocker lock(&mutex);
        measuring = false;
    }
    // A call under way on the render thread ends with its frame.
    QObject::disconnect(connection);
    QMetaObject::invokeMethod(compositor.renderThread()->eventDispatcher(), [] {}, Qt::BlockingQueuedConnection);
    figures.ticksPerSecond = double(scene.heartbeatTicks() - ticks0) / seconds;
    figures.synced = scene.syncedFrames() - synced0;
    figures.renderOnly = scene.renderOnlyFrames() - renderOnly0;
    figures.presented = renderer->framesPresented() - presented0;
    if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
        std::fprintf(stderr, "warning: not drawn through OpenGL\n");
    renderer->setCadence(nullptr);
    QMutexLocker lock(&mutex);
    if (costMs.empty()) {
        std::fprintf(stderr, "no frame measured\n");
        return false;
    }
    figures.frames = costMs.size();
    figures.p50Ms = percentile(costMs, 0.5);
    figures.p99Ms = percentile(costMs, 0.99);
    return true;
}

void print(const char *name, const Figures &f)
{
    std::printf("%s: frames measured %zu, frame cost p50 ms %.3f, p99 ms %.3f, heartbeat ticks/s %.2f, "
                "synced frames %llu, render-only frames %llu, pictures presented %d, load average %s\n",
                name, f.frames, f.p50Ms, f.p99Ms, f.ticksPerSecond, static_cast<unsigned long long>(f.synced),
                static_cast<unsigned long long>(f.renderOnly), f.presented, loadAverage().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    std::vector<AVFrame *> pictures;
    for (int i = 0; i < kLayers * kPicturesPerSource; ++i)
        pictures.push_back(makeYuv420(i * 17));

    Figures grid;
    Figures heavy;
    const bool ok = measure(gridLayers(), pictures, grid) && measure(stackedLayers(), pictures, heavy);
    if (ok) {
        print("2 x 2 grid", grid);
        print("four full-canvas layers, upper three at 50 %", heavy);
        std::printf("compositor frame cost p50 / 60 Hz period (1080p, 4 layers): %.3f\n", grid.p50Ms / kPeriodMs);
    }
    for (AVFrame *f : pictures)
        av_frame_free(&f);
    return ok ? 0 : 1;
}
