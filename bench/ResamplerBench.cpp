// Cost of the drift resampler in the device callback: nanoseconds per output
// frame at a typical correction (ratio 1.0003), by channel count and block
// size. Printed, never asserted.
#include "engine/audioengine/DriftResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kRatioPpb = 1'000'300'000;

void resamplerBlock(benchmark::State &state)
{
    const int channels = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    audioengine::DriftResampler resampler(channels, frames);
    std::vector<float> in(static_cast<std::size_t>(resampler.maxInputFrames()) * channels);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i)));
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);

    for (auto _ : state) {
        const int need = resampler.inputNeeded(frames, kRatioPpb);
        resampler.process(in.data(), need, out.data(), frames, kRatioPpb);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Per output frame (all channels of it): the inverted rate of frames.
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(frames) * channels,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetLabel(audioengine::DriftResampler::usesFusedMultiplyAdd() ? "fma" : "no fma");
}

} // namespace

BENCHMARK(resamplerBlock)
    ->ArgNames({"channels", "frames"})
    ->Args({1, 256})
    ->Args({2, 256})
    ->Args({2, 1024})
    ->Args({8, 256})
    ->Args({16, 256})
    ->Args({32, 256});

BENCHMARK_MAIN();
