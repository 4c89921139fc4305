// Plays a clip through the video engine's file source as the engine does: a
// 3-worker decode pool pumps one source into a fan-out with one frame queue
// (depth 8) whose consumer takes every picture as soon as it is queued, and
// the sound goes into two 48 kHz stereo rings drained by a reader. Prints the
// process's processor and wall time from open to the end of the play.
//
//   hvx_bench_video_source <file>

#include "engine/rt/SpscRing.h"
#include "engine/videoengine/FanoutSink.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "engine/videoengine/VideoSource.h"
#include "engine/workpool/DecodePool.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The decoder sizes its thread pool from the processor count; the comparison
// runs both sides on this many.
constexpr int kDecoderThreads = 2;
constexpr int kRate = 48000;
constexpr std::uint64_t kRingFrames = 1 << 16;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }
    av_cpu_force_count(kDecoderThreads);

    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();

    std::vector<std::unique_ptr<rt::SpscRing>> rings;
    for (int i = 0; i < 2; ++i)
        rings.push_back(std::make_unique<rt::SpscRing>(2, kRingFrames));
    auto queue = std::make_shared<videoengine::SourceFrameQueue>(8);
    videoengine::FanoutSink fanout;
    fanout.addSink(queue);

    std::atomic<std::uint64_t> taken{0};
    videoengine::VideoSource source;
    videoengine::VideoSourceConfig config;
    config.path = argv[1];
    config.audioRings = {rings[0].get(), rings[1].get()};
    config.sampleRate = kRate;
    config.hardwareDecode = false;
    if (!source.open(config, fanout)) {
        std::fprintf(stderr, "open failed: %s\n", source.lastError().c_str());
        return 1;
    }
    source.start(0);
    source.setAudioRunning(true, 0, 0);

    std::atomic<bool> playing{true};
    // Short sleeps when there is nothing to do: waiting must not cost
    // processor time of its own.
    std::thread consumer([&] {
        while (playing.load()) {
            bool any = false;
            for (const videoengine::PendingFrame &entry : queue->snapshot()) {
                if (!queue->takeForPresentation(entry.token).empty())
                    taken.fetch_add(1);
                any = true;
            }
            if (!any)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread reader([&] {
        std::vector<float> left(kRingFrames), right(kRingFrames);
        float *planes[2] = {left.data(), right.data()};
        while (playing.load()) {
            std::uint64_t read = 0;
            for (auto &ring : rings)
                read += ring->read(planes, kRingFrames);
            if (read == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    workpool::DecodePool pool(3);
    pool.start();
    pool.add(&source);
    while (!source.done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.remove(&source);
    pool.stop();
    // The last pictures still queued count as taken once the consumer sees them.
    while (queue->depth() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    playing.store(false);
    consumer.join();
    reader.join();

    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (source.failed()) {
        std::fprintf(stderr, "play failed: %s\n", source.lastError().c_str());
        return 1;
    }
    std::printf("ours_seconds=%.3f cpu_seconds=%.3f pictures=%llu sound_frames=%llu\n", wall, cpu,
                static_cast<unsigned long long>(taken.load()),
                static_cast<unsigned long long>(source.counters().audioFramesWritten));
    return 0;
}
