// A live input received in real time (bench/live-input): an ffmpeg sender on
// a loopback SRT port, the test producer, a video engine input whose
// pictures a consumer takes at their due times and whose sound goes to two
// rings drained at 48 kHz. Prints one line of key=value figures.
#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"
#include "engine/rt/SpscRing.h"
#include "engine/video/VideoEngine.h"
#include "engine/videoengine/FanoutSink.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "tests/engine/videoengine/support/AvInputProducer.h"
#include "tests/engine/videoengine/support/SenderProcess.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr int kRate = 48000;
constexpr int kBlock = 64;

// The media clock on the steady clock, advanced by a pacer that plays as a
// device would: every 64 frames it reads that much from each ring.
class Pacer
{
public:
    Pacer(clk::ClockService &clock, std::vector<rt::SpscRing *> rings) : m_clock(clock), m_rings(std::move(rings))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Pacer()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    void run()
    {
        std::vector<std::vector<float>> scratch(2, std::vector<float>(kBlock));
        float *planes[2] = {scratch[0].data(), scratch[1].data()};
        const auto period = std::chrono::nanoseconds(std::int64_t{kBlock} * kSecond / kRate);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop.load()) {
            next += period;
            std::this_thread::sleep_until(next);
            for (rt::SpscRing *ring : m_rings)
                ring->read(planes, kBlock);
            m_clock.addRenderedBlock(kBlock);
        }
    }

    clk::ClockService &m_clock;
    std::vector<rt::SpscRing *> m_rings;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::int64_t percentile(std::vector<std::int64_t> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 40;
    const int port = videotest::freeLoopbackUdpPort();
    if (port <= 0) {
        std::fprintf(stderr, "no free loopback port\n");
        return 1;
    }
    const std::string base = "srt://127.0.0.1:" + std::to_string(port);
    videotest::SenderProcess sender;
    std::string error;
    if (!sender.start(videotest::patternSender(base + "?mode=listener", 1920, 1080, 30), "", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < 1000 && !videotest::loopbackUdpPortTaken(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    clk::ClockService clock(kRate, clk::steadyWallClock());
    clock.adoptReference(clk::ReferenceSource::SteadyClock, kRate);
    rt::SpscRing ringA(2, kRate);
    rt::SpscRing ringB(2, kRate);
    Pacer pacer(clock, {&ringA, &ringB});

    engine::VideoEngine video(&clock);
    std::shared_ptr<videoengine::SourceFrameQueue> queue;
    video.setCanvasContentSink(
        [&](const QString &, const QString &source, videoengine::SourceFit,
            const std::shared_ptr<videoengine::FanoutSink> &sink, double) {
            if (source == QStringLiteral("cam")) {
                queue = std::make_shared<videoengine::SourceFrameQueue>(8);
                sink->addSink(queue);
            }
        },
        {});
    video.setExternalAudioProvider([&](const QString &) {
        engine::VideoEngine::ExternalAudioRings rings;
        rings.rings = {&ringA, &ringB};
        rings.sampleRate = kRate;
        rings.channels = 2;
        return rings;
    });
    video.addCanvas({QStringLiteral("a"), {1920, 1080}});

    engine::LiveInputConfig config;
    config.canvasIds = {QStringLiteral("a")};
    config.leadNs = 100 * kMs;
    auto producer = std::make_unique<videotest::AvInputProducer>(base + "?mode=caller");
    const auto counters = producer->counterReader();
    if (!video.addLiveInput("cam", config, std::move(producer)) || !video.attachLiveAudio("cam", "bench-sound")) {
        std::fprintf(stderr, "the live input was refused\n");
        return 1;
    }

    // The consumer takes every picture once it is due, in order.
    std::vector<std::int64_t> due;
    std::vector<std::int64_t> offsets;
    std::uint64_t lastToken = 0;
    std::int64_t lastBlocks = -1;
    std::int64_t liveSinceNs = -1;
    const std::int64_t endNs = clock.nowNs() + std::int64_t{seconds} * kSecond;
    while (clock.nowNs() < endNs) {
        const std::int64_t now = clock.mediaForWallNs(clock.nowNs());
        if (queue) {
            for (const videoengine::PendingFrame &entry : queue->snapshot()) {
                if (entry.token <= lastToken || entry.presentNs > now)
                    continue;
                lastToken = entry.token;
                if (!queue->takeForPresentation(entry.token).empty())
                    due.push_back(entry.presentNs);
            }
        }
        const engine::LiveInputStats stats = video.liveInputStats("cam");
        if (liveSinceNs < 0 && stats.source.framesReceived > 0)
            liveSinceNs = clock.nowNs();
        // The sound's offset once the first second of alignment is over.
        if (liveSinceNs >= 0 && clock.nowNs() - liveSinceNs > kSecond && stats.source.audio.blocks != lastBlocks) {
            lastBlocks = stats.source.audio.blocks;
            offsets.push_back(std::llabs(stats.source.audio.lastOffsetNs));
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    const engine::LiveInputStats stats = video.liveInputStats("cam");
    const videotest::AvInputProducer::Counters produced = counters();
    video.removeLiveInput("cam");
    sender.stop();

    const std::int64_t periodNs = stats.source.periodNs > 0 ? stats.source.periodNs : 33'333'333;
    std::vector<std::int64_t> spacing;
    for (std::size_t i = 1; i < due.size(); ++i)
        spacing.push_back(std::llabs(due[i] - due[i - 1] - periodNs));
    const double cpuPerPictureMs =
        produced.pictures > 0 ? static_cast<double>(produced.threadCpuNs) / static_cast<double>(produced.pictures) / 1e6
                              : 0.0;
    std::printf("pictures=%lld taken=%zu period_ms=%.3f spacing_p50_ms=%.3f spacing_p99_ms=%.3f spacing_max_ms=%.3f "
                "anchors=%lld duplicates=%lld offset_p99_ms=%.3f offset_blocks=%zu realigns=%lld cpu_per_picture_ms=%.3f "
                "jitter_ms=%.3f state=%d\n",
                static_cast<long long>(stats.source.framesReceived), due.size(), periodNs / 1e6,
                percentile(spacing, 0.5) / 1e6, percentile(spacing, 0.99) / 1e6,
                (spacing.empty() ? 0 : *std::max_element(spacing.begin(), spacing.end())) / 1e6,
                static_cast<long long>(stats.source.anchors), static_cast<long long>(stats.source.duplicatesDropped),
                percentile(offsets, 0.99) / 1e6, offsets.size(), static_cast<long long>(stats.source.audio.realigns),
                cpuPerPictureMs, stats.source.jitterNs / 1e6, static_cast<int>(stats.state));
    return due.size() > 1 ? 0 : 1;
}
