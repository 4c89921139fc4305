// How long renderers wait to take a frame while the canvas content's 50 ms
// poll drains the presentation journals (bench/content-poll): one canvas,
// 8 sources at 50 fps, each read by 3 productions whose render threads take
// frames at 60 Hz. Every take is timed; the poll runs on its own show
// thread, on its own timer, as in the console.
#include "engine/codec/VideoFrameRef.h"
#include "engine/rt/SteadyClock.h"
#include "engine/video/VideoEngine.h"
#include "engine/videoengine/FanoutSink.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/CanvasContent.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSources = 8;
constexpr qint64 kFrameNs = 20'000'000;  // 50 fps
constexpr qint64 kTickNs = 16'666'667;   // 60 Hz render threads
const char *const kGroups[] = {"house", "b", "c"};

// Hands the content object its callbacks and nothing else.
class BenchEngine final : public engine::VideoEngine
{
public:
    void setCanvasContentSink(ContentSink attach, ContentRelease release) override
    {
        m_attach = std::move(attach);
        m_release = std::move(release);
    }
    void feed(const QString &canvasId, const QString &sourceId, const std::shared_ptr<videoengine::FanoutSink> &sink)
    {
        m_attach(canvasId, sourceId, videoengine::SourceFit::Center, sink, 0.0);
    }

private:
    ContentSink m_attach;
    ContentRelease m_release;
};

void sleepUntil(qint64 ns)
{
    const qint64 now = rt::steadyNowNs();
    if (ns > now)
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns - now));
}

double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, std::size_t(p * double(values.size())))]);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const qint64 runNs = qint64(seconds * 1e9);

    auto *videoEngine = new BenchEngine;
    // Without a clock the poll drains at time 0: spans end only at their
    // periodic cuts, which is what the poll moves out most of the time.
    auto *content = new CanvasContent(videoEngine, nullptr);
    std::atomic<int> spans{0};
    QObject::connect(content, &CanvasContent::sourceSpanPresented, content,
                     [&spans](const QString &, const QString &, const timeline::PresentedSpan &) { ++spans; },
                     Qt::DirectConnection);

    std::vector<std::shared_ptr<videoengine::FanoutSink>> sinks;
    std::vector<std::vector<std::shared_ptr<videoengine::SourceFrameQueue>>> queues(std::size(kGroups));
    content->setGeometry("c", SurfaceGeometry());
    for (int i = 0; i < kSources; ++i) {
        const QString source = QStringLiteral("source%1").arg(i);
        sinks.push_back(std::make_shared<videoengine::FanoutSink>());
        videoEngine->feed("c", source, sinks.back());
        for (std::size_t g = 0; g < std::size(kGroups); ++g)
            queues[g].push_back(content->displayQueueFor("c", source, QString::fromLatin1(kGroups[g])));
    }

    QThread show;
    show.setObjectName("show");
    videoEngine->moveToThread(&show);
    content->moveToThread(&show);
    show.start();

    AVFrame *picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_NV12;
    picture->width = 64;
    picture->height = 36;
    av_frame_get_buffer(picture, 0);

    const qint64 start = rt::steadyNowNs();
    const qint64 end = start + runNs;
    std::atomic<bool> running{true};

    std::thread decoder([&] {
        for (qint64 n = 0; rt::steadyNowNs() < end; ++n) {
            const qint64 due = start + n * kFrameNs;
            sleepUntil(due);
            for (const auto &sink : sinks) {
                codec::VideoFrameRef frame;
                frame.adopt(picture);
                frame.presentationNs = n * kFrameNs;
                sink->push(std::move(frame), due);
            }
        }
        running = false;
    });

    std::vector<std::vector<qint64>> waits(std::size(kGroups));
    std::vector<std::thread> renderers;
    for (std::size_t g = 0; g < std::size(kGroups); ++g) {
        waits[g].reserve(std::size_t(seconds * 61.0 * kSources) + 64);
        renderers.emplace_back([&, g] {
            for (qint64 tick = 0; running.load(); ++tick) {
                sleepUntil(start + tick * kTickNs);
                const qint64 now = rt::steadyNowNs();
                for (const auto &queue : queues[g]) {
                    std::uint64_t token = 0;
                    for (const videoengine::PendingFrame &pending : queue->snapshot()) {
                        if (pending.presentNs <= now)
                            token = pending.token;
                    }
                    if (token == 0)
                        continue;
                    const qint64 before = rt::steadyNowNs();
                    codec::VideoFrameRef taken = queue->takeForPresentation(token);
                    waits[g].push_back(rt::steadyNowNs() - before);
                }
            }
        });
    }

    decoder.join();
    for (std::thread &renderer : renderers)
        renderer.join();
    QMetaObject::invokeMethod(
        content, [content, videoEngine] {
            delete content;
            delete videoEngine;
        },
        Qt::BlockingQueuedConnection);
    show.quit();
    show.wait();
    av_frame_free(&picture);

    std::vector<qint64> all;
    for (const auto &w : waits)
        all.insert(all.end(), w.begin(), w.end());
    const double p50 = percentile(all, 0.50) / 1e6;
    const double p99 = percentile(all, 0.99) / 1e6;
    const double worst = all.empty() ? 0.0 : double(*std::max_element(all.begin(), all.end())) / 1e6;
    std::printf("%zu takes by %zu productions of %d sources over %.1f s, %d spans reported\n", all.size(),
                std::size(kGroups), kSources, seconds, spans.load());
    std::printf("take p50 %.4f ms, p99 %.4f ms, max %.4f ms (goal: p99 <= 1 ms)\n", p50, p99, worst);
    std::printf("canvas content poll take wait p99 (ms): %.4f\n", p99);
    return 0;
}
