// Cost of one device block of the bus mixer: per bus with the equaliser on
// and off, per source tap, a silent mixer (the headless engine at rest) and
// the show-sized case of 32 equalised buses with 64 taps. Blocks are 256
// frames at 48 kHz on a 64-channel device with every bus on its own pair.
//
// After the benchmark table it prints a summary; its last line is the
// headline in nanoseconds per block, which bench/mixer turns into a share
// of one core.
#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/rt/SpscRing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using audioengine::BusMixer;
using audioengine::SourceTap;

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr int kBuses = 32;
constexpr int kChannels = 2 * kBuses;
constexpr int kRingFrames = 4096;
constexpr std::int64_t kBlockNs = 5'333'333;

struct Setup
{
    bool equalised = true;
    int taps = 0;
};

// A mixer as the engine builds it, its taps full of noise.
class Rig
{
public:
    explicit Rig(const Setup &setup)
        : m_mixer(kBuses, kChannels, kRate, kRingFrames + kRingFrames / 1024 + 8)
        , m_out(static_cast<std::size_t>(kBlock * kChannels))
    {
        for (int bus = 0; bus < kBuses; ++bus) {
            m_mixer.matrix().assignPair(bus, bus);
            m_mixer.setMasterGain(bus, 0.8f, 0.0);
            for (int band = 0; band < 10; ++band)
                m_mixer.setEqBandGain(bus, band, band % 2 ? -3.0 - band : 2.0 + band * 0.5);
            m_mixer.setEqEnabled(bus, setup.equalised);
        }
        m_mixer.matrix().publish();

        std::vector<float> noise(kRingFrames);
        std::uint32_t state = 12345;
        for (float &v : noise) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
        }
        const float *planes[2] = {noise.data(), noise.data()};
        for (int t = 0; t < setup.taps; ++t) {
            SourceTap *tap = m_mixer.addTap(t % kBuses, kRingFrames);
            tap->ring.write(planes, kRingFrames);
            tap->active.store(true, std::memory_order_release);
            m_taps.push_back(tap);
        }
    }

    void block()
    {
        m_mixer.process(m_out.data(), kBlock, m_nowNs);
        m_nowNs += kBlockNs;
        // Hand the consumed frames back instead of refilling: the rings stay
        // full of the same audio and no producer work is timed.
        for (SourceTap *tap : m_taps)
            tap->ring.readCount.store(0, std::memory_order_relaxed);
        benchmark::DoNotOptimize(m_out.data());
        benchmark::ClobberMemory();
    }

private:
    BusMixer m_mixer;
    std::vector<float> m_out;
    std::vector<SourceTap *> m_taps;
    std::int64_t m_nowNs = 1'000'000'000;
};

void runBlocks(benchmark::State &state, const Setup &setup)
{
    Rig rig(setup);
    for (int i = 0; i < 4; ++i)
        rig.block(); // coefficients installed, caches warm
    for (auto _ : state)
        rig.block();
}

// One tap per bus so that every bus is heard and its equaliser runs.
void busEqualiserOn(benchmark::State &state)
{
    runBlocks(state, {true, kBuses});
}

void busEqualiserOff(benchmark::State &state)
{
    runBlocks(state, {false, kBuses});
}

void taps(benchmark::State &state)
{
    runBlocks(state, {false, static_cast<int>(state.range(0))});
}

// As the engine builds it at rest: equaliser on at 0 dB, nothing playing.
void silentMixer(benchmark::State &state)
{
    BusMixer mixer(kBuses, 2, kRate, 4096 + 4 + 8);
    for (int bus = 0; bus < kBuses; ++bus)
        mixer.matrix().assignPair(bus, 0);
    mixer.matrix().publish();
    std::vector<float> out(2 * kBlock);
    std::int64_t nowNs = 0;
    for (auto _ : state) {
        mixer.process(out.data(), kBlock, nowNs);
        nowNs += kBlockNs;
        benchmark::DoNotOptimize(out.data());
    }
}

void headline(benchmark::State &state)
{
    runBlocks(state, {true, 64});
}

BENCHMARK(busEqualiserOn);
BENCHMARK(busEqualiserOff);
BENCHMARK(taps)->Arg(0)->Arg(1)->Arg(8)->Arg(64)->Arg(256)->Arg(512);
BENCHMARK(silentMixer);
BENCHMARK(headline);

// Keeps the best (lowest) processor time per block of every benchmark over
// its repetitions: the least disturbed measurement.
class BestOfReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double ns = run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations);
            const std::string name = run.benchmark_name();
            auto found = best.find(name);
            if (found == best.end() || ns < found->second)
                best[name] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double ns(const std::string &name) const
    {
        const auto found = best.find(name);
        return found == best.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
    }

    std::map<std::string, double> best;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BestOfReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.best.empty())
        return 0;

    const double on = reporter.ns("busEqualiserOn");
    const double off = reporter.ns("busEqualiserOff");
    const double none = reporter.ns("taps/0");
    const double many = reporter.ns("taps/512");
    std::printf("\nns per 256-frame block (best processor time), 48 kHz:\n");
    std::printf("  per bus, equaliser on (10 bands), one tap each: %.0f\n", on / kBuses);
    std::printf("  per bus, equaliser off, one tap each:           %.0f\n", off / kBuses);
    std::printf("  equaliser alone, per bus:                       %.0f\n", (on - off) / kBuses);
    std::printf("  per tap (512 taps against none):                %.1f\n", (many - none) / 512.0);
    for (const char *n : {"0", "1", "8", "64", "256", "512"})
        std::printf("  %s taps, 32 buses, equaliser off:  %.0f\n", n, reporter.ns(std::string("taps/") + n));
    std::printf("  silent mixer, 32 buses:                         %.0f\n", reporter.ns("silentMixer"));
    std::printf("headline_ns %.0f\n", reporter.ns("headline"));
    return 0;
}
