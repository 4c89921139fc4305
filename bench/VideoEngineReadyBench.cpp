// How long the video engine takes from prepareSource to sourceReady for a
// clip, against a bare demuxer and decoder opening the same clip and
// decoding its first picture in the same process; and what one poll costs
// with 32 prepared sources on 4 canvases.
//
//   hvx_bench_video_engine_ready <file> <runs>
//
// Prints one line: ours_ms=<median> bare_ms=<median> poll_us=<median>.

#include "engine/codec/Demuxer.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/video/VideoEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace engine {

// The poll is the engine's own; the benchmark runs it directly.
class VideoEngineTestAccess
{
public:
    static void poll(VideoEngine &engine) { engine.onPoll(); }
};

} // namespace engine

namespace {

constexpr int kDecoderThreads = 2;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Open, then packets into the decoder until the first picture comes out.
double bareFirstPictureMs(const char *path)
{
    const auto start = std::chrono::steady_clock::now();
    codec::Demuxer demuxer;
    codec::VideoDecoder decoder;
    if (!demuxer.open(path) ||
        !decoder.open(demuxer.formatContext(), demuxer.videoStream(), codec::HardwarePreference::Software, false))
        return -1.0;
    AVPacket *packet = av_packet_alloc();
    codec::VideoFrameRef picture;
    bool got = false;
    while (!got && demuxer.readPacket(packet)) {
        if (packet->stream_index == demuxer.videoStream().index && !decoder.sendPacket(packet))
            break;
        av_packet_unref(packet);
        got = decoder.receiveFrame(&picture) == codec::VideoDecoder::kFrame;
    }
    av_packet_free(&packet);
    const auto end = std::chrono::steady_clock::now();
    return got ? std::chrono::duration<double, std::milli>(end - start).count() : -1.0;
}

// Lets the engine's reports arrive until `done`.
template <typename Done>
void runUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> <runs>\n", argv[0]);
        return 2;
    }
    av_cpu_force_count(kDecoderThreads);
    // No idle clip: its decoding would weigh on ours.
    qputenv("ENGINE_IDLE_VIDEO_URI", "/nonexistent/idle.mp4");
    qputenv("HVX_VIDEO_FORCE_SOFTWARE", "1");
    QCoreApplication app(argc, argv);
    const QString clip = QString::fromLocal8Bit(argv[1]);
    const int runs = std::max(1, std::atoi(argv[2]));

    engine::VideoEngine videoEngine;
    for (int c = 0; c < 4; ++c)
        videoEngine.addCanvas({QStringLiteral("canvas%1").arg(c), QSize(1920, 1080)});
    QString readyId;
    QObject::connect(&videoEngine, &engine::VideoEngine::sourceReady, &app,
                     [&](const QString &id) { readyId = id; });
    QObject::connect(&videoEngine, &engine::VideoEngine::sourceOpened, &app,
                     [&](const QString &id, bool ok, const QString &error) {
                         if (!ok) {
                             std::fprintf(stderr, "open of %s failed: %s\n", qPrintable(id), qPrintable(error));
                             std::exit(1);
                         }
                     });

    std::vector<double> ours;
    std::vector<double> bare;
    for (int run = 0; run < runs; ++run) {
        // Alternating spreads any change in the machine's load over both.
        bare.push_back(bareFirstPictureMs(argv[1]));
        if (bare.back() < 0.0) {
            std::fprintf(stderr, "the bare decoder gave no picture\n");
            return 1;
        }
        const QString id = QStringLiteral("run%1").arg(run);
        readyId.clear();
        QElapsedTimer timer;
        timer.start();
        videoEngine.prepareSource(id, clip, {QStringLiteral("canvas0")}, videoengine::SourceFit::Center, {}, {}, {},
                                  {}, 0.0);
        runUntil([&] { return readyId == id; });
        ours.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        videoEngine.teardownSource(id);
    }

    // 32 prepared sources, 8 on each canvas, every one ready.
    int ready = 0;
    QObject::connect(&videoEngine, &engine::VideoEngine::sourceReady, &app, [&](const QString &) { ++ready; });
    for (int s = 0; s < 32; ++s)
        videoEngine.prepareSource(QStringLiteral("poll%1").arg(s), clip, {QStringLiteral("canvas%1").arg(s % 4)},
                                  videoengine::SourceFit::Center, {}, {}, {}, {}, 0.0);
    runUntil([&] { return ready == 32; });
    std::vector<double> polls;
    for (int i = 0; i < 2000; ++i) {
        const auto start = std::chrono::steady_clock::now();
        engine::VideoEngineTestAccess::poll(videoEngine);
        polls.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("ours_ms=%.3f bare_ms=%.3f poll_us=%.3f\n", median(ours), median(bare), median(polls));
    return 0;
}
