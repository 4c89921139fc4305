// A 1080p60 canvas shown in a floating 1080p output window for 10 s
// (bench/output-window). Needs a display with OpenGL: the window's view takes
// the CPU path, uploading each new program frame read back by the
// compositor.
#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/CanvasWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdio>

namespace {

// A bar that crosses the canvas once a second, so every frame differs.
const char *kMovingBar = R"(
import QtQuick
Item {
    required property string productionId
    required property QtObject canvasRenderer
    required property QtObject scene
    width: 1920; height: 1080
    Rectangle { anchors.fill: parent; color: "#203040" }
    Rectangle {
        width: 80; height: 1080; color: "white"
        NumberAnimation on x { from: 0; to: 1840; duration: 1000; loops: Animation.Infinite }
    }
}
)";

constexpr int kSeconds = 10;

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    clk::SteadyWallClock wall;
    clk::ClockService clock(48000, wall);
    clock.adoptReference(clk::ReferenceSource::Device, 48000);
    clock.addRenderedBlock(48000LL * 36000);

    CanvasCompositor::Scene scene;
    scene.overlayComponent = [](QQmlEngine &engine) {
        auto *component = new QQmlComponent(&engine);
        component->setData(kMovingBar, QUrl::fromLocalFile(QStringLiteral("/bench/Bar.qml")));
        return component;
    };
    CanvasCompositor compositor(QStringLiteral("bench"), std::move(scene));
    if (!compositor.isValid()) {
        std::fprintf(stderr, "compositor failed: %s\n", qPrintable(compositor.lastError()));
        return 1;
    }
    compositor.canvasRendererItem()->setClockService(&clock);
    compositor.setCanvasSize(QSize(1920, 1080));
    compositor.setPresentationRate(60);
    compositor.setTextureRingDepth(3);

    CanvasWindow window(QStringLiteral("bench"), CanvasWindow::Mode::Floating, nullptr, QStringLiteral("Output"),
                        QSize(1920, 1080), &compositor);
    window.setClockService(&clock);
    window.setFitMode(programimage::OutputFit::Fit);
    window.setContentSize(QSize(1920, 1080));
    window.setWindowVisible(true);

    // Warm up: the view latches the re-upload copy and shows its first frame.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 1000)
        app.processEvents(QEventLoop::AllEvents, 5);

    const auto start = window.presenterStats(0);
    const quint64 framesStart = compositor.sceneForTest().framesCompleted();
    double costSum = 0;
    int costSamples = 0;
    QElapsedTimer run;
    run.start();
    qint64 nextSample = 0;
    while (run.elapsed() < kSeconds * 1000) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (run.elapsed() >= nextSample) {
            costSum += double(compositor.lastFrameCostNs()) / 1e6;
            ++costSamples;
            nextSample += 100;
        }
    }
    const double seconds = double(run.nsecsElapsed()) / 1e9;
    const auto end = window.presenterStats(0);
    const quint64 frames = compositor.sceneForTest().framesCompleted() - framesStart;
    const quint64 ticks = end.ticks - start.ticks;
    const quint64 repeats = end.repeats - start.repeats;
    const quint64 drops = end.drops - start.drops;
    const quint64 shown = ticks - repeats;

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    QByteArray load = "unknown";
    if (loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().trimmed();

    std::printf("view ticks: %llu\n", static_cast<unsigned long long>(ticks));
    std::printf("view repeats: %llu\n", static_cast<unsigned long long>(repeats));
    std::printf("view drops: %llu\n", static_cast<unsigned long long>(drops));
    std::printf("new frames shown per second: %.1f\n", double(shown) / seconds);
    std::printf("compositor frames per second: %.1f\n", double(frames) / seconds);
    std::printf("compositor frame cost (mean of samples, ms): %.2f\n", costSamples ? costSum / costSamples : 0.0);
    std::printf("load average: %s\n", load.constData());
    std::printf("output window new frames / compositor frames (1080p60, CPU path): %.3f\n",
                frames ? double(shown) / double(frames) : 0.0);
    return 0;
}
