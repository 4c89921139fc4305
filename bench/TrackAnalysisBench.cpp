// The track analyser's processor time on one file, and what each of its
// stages costs on its own.
//
// Usage:
//   hvx_bench_track_analysis analyze <file>
//     one analyzeSync; prints cpu_seconds=, wall_seconds= and what it found
//   hvx_bench_track_analysis stages <file> [runs]
//     decodes the file once to 48 kHz stereo float in memory (timed), then
//     runs the loudness meter without and with true peak, the tempo detector
//     and the waveform blocks over it, each alone; best of `runs` (default 5)
//     processor times, one line per stage.
//
// Processor time is the process's (every thread's), so a decoder thread
// would be counted; the script pins the program to one core.

#include "engine/analysis/TrackAnalyzer.h"
#include "engine/codec/AudioDecoder.h"
#include "engine/rt/SpscRing.h"

#include <QCoreApplication>
#include <QString>

#include <ebur128.h>
#include <soundtouch/BPMDetect.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

namespace {

constexpr int kRate = TrackAnalyzer::kSampleRate;
constexpr int kChannels = TrackAnalyzer::kChannels;
constexpr std::uint64_t kChunkFrames = 4096;

double clockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double cpuNow() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double wallNow() { return clockSeconds(CLOCK_MONOTONIC); }

int analyze(const QString &path)
{
    TrackAnalyzer analyzer;
    const double cpu0 = cpuNow();
    const double wall0 = wallNow();
    const TrackAnalyzer::AnalysisResult result = analyzer.analyzeSync(path, TrackAnalyzer::kDefaultBlockSize);
    const double cpu = cpuNow() - cpu0;
    const double wall = wallNow() - wall0;
    if (!result.success) {
        std::fprintf(stderr, "analysis failed: %s\n", qPrintable(result.error));
        return 1;
    }
    std::printf("cpu_seconds=%.4f wall_seconds=%.4f duration=%.2f lufs=%.2f lra=%.2f true_peak=%.2f bpm=%.2f "
                "blocks=%lld\n",
                cpu, wall, result.duration, result.integratedLufs, result.loudnessRange, result.truePeakDbtp,
                result.detectedBpm, static_cast<long long>(result.waveform.size()));
    return 0;
}

// The whole file as interleaved stereo float, the way the analyser sees it.
bool decodeAll(const std::string &path, std::vector<float> &out)
{
    codec::AudioDecoder decoder;
    if (!decoder.open(path, kRate, kChannels)) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), decoder.lastError().c_str());
        return false;
    }
    rt::SpscRing ring(kChannels, 65536);
    std::vector<float> left(kChunkFrames), right(kChunkFrames);
    float *const planes[kChannels] = {left.data(), right.data()};
    for (;;) {
        if (!decoder.pump(&ring, UINT64_MAX)) {
            std::fprintf(stderr, "decode failed: %s\n", decoder.lastError().c_str());
            return false;
        }
        const bool ended = decoder.exhausted();
        while (ring.available() > 0) {
            const std::uint64_t frames = ring.read(planes, kChunkFrames);
            for (std::uint64_t i = 0; i < frames; ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
        }
        if (ended)
            return true;
    }
}

// Feeds `samples` to `stage` in the analyser's chunk size; processor seconds.
template <typename Stage>
double feedTimed(const std::vector<float> &samples, Stage &&stage)
{
    const double start = cpuNow();
    const std::size_t values = samples.size();
    for (std::size_t at = 0; at < values; at += kChunkFrames * kChannels) {
        const std::size_t count = std::min<std::size_t>(kChunkFrames * kChannels, values - at);
        stage(samples.data() + at, count / kChannels);
    }
    return cpuNow() - start;
}

double meterSeconds(const std::vector<float> &samples, int mode)
{
    ebur128_state *meter = ebur128_init(kChannels, kRate, mode);
    if (!meter)
        return std::numeric_limits<double>::quiet_NaN();
    double seconds = feedTimed(samples, [meter](const float *data, std::size_t frames) {
        ebur128_add_frames_float(meter, data, frames);
    });
    const double start = cpuNow();
    double value = 0.0;
    ebur128_loudness_global(meter, &value);
    ebur128_loudness_range(meter, &value);
    if (mode & EBUR128_MODE_TRUE_PEAK) {
        for (unsigned channel = 0; channel < kChannels; ++channel)
            ebur128_true_peak(meter, channel, &value);
    }
    seconds += cpuNow() - start;
    ebur128_destroy(&meter);
    return seconds;
}

double tempoSeconds(const std::vector<float> &samples)
{
    soundtouch::BPMDetect tempo(kChannels, kRate);
    double seconds = feedTimed(samples, [&tempo](const float *data, std::size_t frames) {
        tempo.inputSamples(data, static_cast<int>(frames));
    });
    const double start = cpuNow();
    volatile float bpm = tempo.getBpm();
    (void)bpm;
    return seconds + cpuNow() - start;
}

double waveformSeconds(const std::vector<float> &samples)
{
    TrackAnalyzer::AnalysisState state;
    state.lowpass = Biquad::lowpass(kRate, 250.0, 0.707);
    state.bandpass = Biquad::bandpass(kRate, 790.0, 0.7);
    state.highpass = Biquad::highpass(kRate, 2500.0, 0.707);
    double seconds = feedTimed(samples, [&state](const float *data, std::size_t frames) {
        TrackAnalyzer::processWaveformSamples(state, data, frames * kChannels);
    });
    const double start = cpuNow();
    TrackAnalyzer::flushWaveformBlock(state);
    return seconds + cpuNow() - start;
}

int stages(const QString &path, int runs)
{
    // Loudness as the analyser asks for it less true peak: momentary,
    // short-term, integrated, range and sample peak.
    constexpr int loudnessModes = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                  EBUR128_MODE_SAMPLE_PEAK;
    constexpr int fullModes = loudnessModes | EBUR128_MODE_TRUE_PEAK;
    const double inf = std::numeric_limits<double>::infinity();
    double decode = inf, loudness = inf, meter = inf, tempo = inf, waveform = inf;
    std::vector<float> samples;
    for (int run = 0; run < runs; ++run) {
        std::vector<float> decoded;
        decoded.reserve(samples.size());
        const double start = cpuNow();
        if (!decodeAll(path.toStdString(), decoded))
            return 1;
        decode = std::min(decode, cpuNow() - start);
        samples.swap(decoded);
    }
    for (int run = 0; run < runs; ++run) {
        loudness = std::min(loudness, meterSeconds(samples, loudnessModes));
        meter = std::min(meter, meterSeconds(samples, fullModes));
        tempo = std::min(tempo, tempoSeconds(samples));
        waveform = std::min(waveform, waveformSeconds(samples));
    }
    std::printf("stage decode (to 48 kHz stereo float): %.4f s\n", decode);
    std::printf("stage loudness (momentary, short-term, integrated, range, sample peak): %.4f s\n", loudness);
    std::printf("stage true peak (the meter with it, %.4f s, less the loudness stage): %.4f s\n", meter,
                meter - loudness);
    std::printf("stage tempo: %.4f s\n", tempo);
    std::printf("stage waveform (256-frame blocks, three bands): %.4f s\n", waveform);
    std::printf("stages summed: %.4f s\n", decode + meter + tempo + waveform);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s analyze|stages <file> [runs]\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("analyze"))
        return analyze(path);
    if (mode == QLatin1String("stages"))
        return stages(path, argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
