// Throughput of the lock-free rings between decoders and device callbacks:
// one producer and one consumer on different cores through an SpscRing, and
// one producer feeding 16 readers through a RingFanout. Stereo float frames
// moved in 256-frame blocks; the figure is frames per second.
#include "engine/rt/RingFanout.h"
#include "engine/rt/SpscRing.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr std::uint64_t kChunk = 256;
constexpr std::uint64_t kRingFrames = 16384;

// Best effort: without the permission the threads run wherever they land.
void pinToCpu(unsigned cpu)
{
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu % cpus, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

void unpin()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned c = 0; c < cpus; ++c)
        CPU_SET(c, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

struct Planes
{
    Planes()
        : left(kChunk, 0.25f)
        , right(kChunk, -0.25f)
    {
    }

    std::vector<float> left;
    std::vector<float> right;
    const float *in[kChannels] = {left.data(), right.data()};
    float *out[kChannels] = {left.data(), right.data()};
};

void spscAcrossCores(benchmark::State &state)
{
    rt::SpscRing ring(kChannels, kRingFrames);
    std::atomic<bool> running{true};
    const unsigned far = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::thread producer([&] {
        pinToCpu(0);
        Planes planes;
        while (running.load(std::memory_order_relaxed)) {
            if (ring.freeSpace() >= kChunk)
                ring.write(planes.in, kChunk);
        }
    });

    pinToCpu(far);
    Planes planes;
    for (auto _ : state) {
        std::uint64_t got = 0;
        while (got < kChunk) {
            float *out[kChannels] = {planes.out[0] + got, planes.out[1] + got};
            got += ring.read(out, kChunk - got);
        }
        benchmark::DoNotOptimize(planes.out[0]);
    }
    running.store(false);
    producer.join();
    unpin();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void fanOutToSixteenReaders(benchmark::State &state)
{
    constexpr int kReaders = 16;
    std::vector<std::unique_ptr<rt::SpscRing>> rings;
    std::vector<rt::SpscRing *> pointers;
    for (int r = 0; r < kReaders; ++r) {
        rings.push_back(std::make_unique<rt::SpscRing>(kChannels, kRingFrames));
        pointers.push_back(rings.back().get());
    }
    rt::RingFanout fanout(pointers);

    std::atomic<bool> running{true};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&running, ring = pointers[r]] {
            Planes planes;
            while (running.load(std::memory_order_relaxed)) {
                if (ring->read(planes.out, kChunk) == 0)
                    std::this_thread::yield();
            }
        });
    }

    Planes planes;
    for (auto _ : state) {
        std::uint64_t put = 0;
        while (put < kChunk) {
            const float *in[kChannels] = {planes.in[0] + put, planes.in[1] + put};
            const std::uint64_t n = fanout.write(in, kChunk - put);
            put += n;
            if (n == 0)
                std::this_thread::yield();
        }
    }
    running.store(false);
    for (auto &reader : readers)
        reader.join();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
    state.counters["dropped"] = static_cast<double>(fanout.droppedFrames());
}

BENCHMARK(spscAcrossCores)->UseRealTime();
BENCHMARK(fanOutToSixteenReaders)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
