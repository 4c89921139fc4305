// The canvas renderer's own work per tick (bench/renderer-tick): a
// self-driven renderer in a 1920 x 1080 window with 16 video layers over 4
// keyed areas, two running dissolves and 8 sources of tight-row 1080p NV12
// frames at 25 fps (handed to the GPU without copies). Needs a display with
// OpenGL.
#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/CanvasRenderer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QFile>
#include <QGuiApplication>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kWarmUp = 30;
constexpr int kTicks = 600;
constexpr int kSources = 8;
constexpr qint64 kFrameNs = 40'000'000; // 25 fps
constexpr double kPeriodMs = 1000.0 / 60.0;

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

AVFrame *makeNv12(int shade)
{
    AVFrame *f = av_frame_alloc();
    f->format = AV_PIX_FMT_NV12;
    f->width = 1920;
    f->height = 1080;
    f->color_range = AVCOL_RANGE_MPEG;
    av_frame_get_buffer(f, 1); // tight rows
    std::fill(f->data[0], f->data[0] + 1920 * 1080, std::uint8_t(16 + shade));
    std::fill(f->data[1], f->data[1] + 1920 * 540, std::uint8_t(128));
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

QList<video::CanvasLayer> layers(bool switched)
{
    QList<video::CanvasLayer> out;
    for (int area = 0; area < 4; ++area) {
        const QRectF quadrant((area % 2) * 960.0, (area / 2) * 540.0, 960.0, 540.0);
        for (int tile = 0; tile < 4; ++tile) {
            video::CanvasLayer l;
            const bool swap = switched && area < 2;
            l.source = QStringLiteral("s%1").arg(2 * area + ((tile + (swap ? 1 : 0)) % 2));
            l.areaKey = QStringLiteral("area%1").arg(area);
            l.area = QRectF(quadrant.x() + (tile % 2) * 480.0, quadrant.y() + (tile / 2) * 270.0, 480.0, 270.0);
            l.fit = 2;
            l.z = area;
            if (swap) {
                l.fromSource = QStringLiteral("s%1").arg(2 * area);
                l.transition.type = transitions::TransitionSpec::Dissolve;
                l.transition.durationNs = 3'600'000'000'000; // runs for the whole measurement
            }
            out.append(l);
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Everything on this thread: one frame is update, sync, render, swap.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);

    clk::ClockService clock(48000, clk::steadyWallClock());
    clock.adoptReference(clk::ReferenceSource::Device, 48000);
    clock.addRenderedBlock(48000LL * 36000);

    QQuickWindow window;
    window.resize(1920, 1080);
    auto *renderer = new CanvasRenderer(window.contentItem());
    renderer->setSize(QSizeF(1920, 1080));
    renderer->setClockService(&clock);
    renderer->setCanvasSize(QSize(1920, 1080));

    // Three pictures a source, so that every presented frame is a new one.
    std::vector<AVFrame *> pictures;
    std::vector<std::shared_ptr<videoengine::SourceFrameQueue>> queues;
    std::vector<qint64> nextDue(kSources, 0);
    for (int i = 0; i < kSources; ++i) {
        for (int k = 0; k < 3; ++k)
            pictures.push_back(makeNv12(i * 20 + k));
        queues.push_back(std::make_shared<videoengine::SourceFrameQueue>(8));
        renderer->setSourceQueue(QStringLiteral("s%1").arg(i), queues.back());
    }
    const auto feed = [&] {
        const qint64 now = clock.mediaNowContinuousNs();
        for (int i = 0; i < kSources; ++i) {
            if (nextDue[std::size_t(i)] < now - kFrameNs)
                nextDue[std::size_t(i)] = now - kFrameNs;
            while (nextDue[std::size_t(i)] <= now + 2 * kFrameNs) {
                codec::VideoFrameRef ref;
                ref.adopt(pictures[std::size_t(i * 3) + std::size_t(nextDue[std::size_t(i)] / kFrameNs % 3)]);
                queues[std::size_t(i)]->push(std::move(ref), nextDue[std::size_t(i)]);
                nextDue[std::size_t(i)] += kFrameNs;
            }
        }
    };
    renderer->setLayers(layers(false));

    // The renderer's tick runs in the root node's preprocess step, between
    // these two signals (with the batch preparation that follows it).
    qint64 startedAt = 0;
    bool measured = false;
    std::vector<double> tickMs;
    QObject::connect(
        &window, &QQuickWindow::beforeRendering, &window, [&] { startedAt = threadCpuNs(); }, Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::beforeRenderPassRecording, &window,
        [&] {
            if (measured)
                tickMs.push_back(double(threadCpuNs() - startedAt) / 1e6);
        },
        Qt::DirectConnection);
    bool swapped = false;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&swapped] { swapped = true; }, Qt::DirectConnection);
    window.show();

    for (int i = 0; i < kWarmUp + kTicks; ++i) {
        if (i == 5)
            renderer->setLayers(layers(true));
        measured = i >= kWarmUp;
        feed();
        swapped = false;
        renderer->update();
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
        std::fprintf(stderr, "warning: not drawn through OpenGL\n");
    if (tickMs.empty()) {
        std::fprintf(stderr, "no tick measured\n");
        return 1;
    }
    const double p99 = percentile(tickMs, 0.99);
    std::printf("ticks measured: %zu, frames presented: %d, zero-copy: %d\n", tickMs.size(),
                renderer->framesPresented(), renderer->framesZeroCopy());
    std::printf("renderer tick CPU p50 ms: %.3f\n", percentile(tickMs, 0.5));
    std::printf("renderer tick CPU p99 ms: %.3f\n", p99);
    std::printf("load average: %s\n", loadAverage().constData());
    std::printf("renderer tick CPU p99 / 60 fps period: %.3f\n", p99 / kPeriodMs);
    delete renderer;
    for (AVFrame *f : pictures)
        av_frame_free(&f);
    return 0;
}
