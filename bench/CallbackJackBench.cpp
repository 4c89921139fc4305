// The audio engine's render time inside the device callback, on a JACK
// server's dummy driver (started by bench/callback-jack): 16 stereo sources
// on 8 equalised buses, all on the one pair of "jack:system". A timing
// wrapper around the platform backend measures each call of the engine's
// render function with the steady clock; what the dummy driver adds around
// it (its own wake-up jitter) is not counted. Then a second phase doubles the
// number of playing sources, a few seconds each, to find how many play at
// once without an underrun. The headline is printed last.
//
// Usage: hvx_bench_callback_jack <seconds> <step-seconds> <media file>...

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/Engine.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/AudioProvider.h"
#include "engine/devices/Registry.h"
#include "engine/rt/SteadyClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kBuses = 8;
constexpr int kShowSources = 16;
constexpr int kEqBands = 10;
constexpr int kFirstStep = 16;
// A device mixer holds this many source taps; one more source cannot load.
constexpr int kMaxSourcesOnOneDevice = 512;
constexpr const char *kDevice = "jack:system";

// One call of the render function.
struct RenderSample
{
    std::int64_t beginNs;
    std::int32_t tookNs;
    std::int32_t frames;
};

// Written by the audio thread only, read by the main thread up to the
// published count. Preallocated and touched before the stream starts, so
// recording neither allocates nor faults a page in.
class RenderRecorder
{
public:
    explicit RenderRecorder(std::size_t capacity)
        : m_samples(capacity, RenderSample{0, 0, 0})
    {
    }

    void record(std::int64_t beginNs, std::int64_t tookNs, int frames)
    {
        const std::size_t at = m_count.load(std::memory_order_relaxed);
        if (at == m_samples.size()) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        m_samples[at] = RenderSample{beginNs, static_cast<std::int32_t>(std::min<std::int64_t>(tookNs, INT32_MAX)),
                                     frames};
        m_count.store(at + 1, std::memory_order_release);
    }

    std::size_t count() const { return m_count.load(std::memory_order_acquire); }
    const RenderSample &at(std::size_t i) const { return m_samples[i]; }
    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

    void setSampleRate(int rate) { m_sampleRate.store(rate, std::memory_order_relaxed); }
    int sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    void noteOpen() { m_opens.fetch_add(1, std::memory_order_relaxed); }
    int opens() const { return m_opens.load(std::memory_order_relaxed); }

private:
    std::vector<RenderSample> m_samples;
    std::atomic<std::size_t> m_count{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<int> m_sampleRate{48000};
    std::atomic<int> m_opens{0};
};

// The platform backend with the engine's render function timed.
class TimedBackend final : public audioengine::DeviceBackend
{
public:
    TimedBackend(std::unique_ptr<audioengine::DeviceBackend> inner, RenderRecorder *recorder)
        : m_inner(std::move(inner))
        , m_recorder(recorder)
    {
    }

    bool open(const audioengine::DeviceStreamConfig &config, audioengine::RenderFunction render) override
    {
        RenderRecorder *recorder = m_recorder;
        const bool ok = m_inner->open(config, [recorder, render = std::move(render)](float *out, int frames) {
            const std::int64_t begin = rt::steadyNowNs();
            render(out, frames);
            recorder->record(begin, rt::steadyNowNs() - begin, frames);
        });
        if (ok) {
            recorder->setSampleRate(config.sampleRate);
            recorder->noteOpen();
        }
        return ok;
    }
    void close() override { m_inner->close(); }
    bool start() override { return m_inner->start(); }
    void stop() override { m_inner->stop(); }
    bool isRunning() const override { return m_inner->isRunning(); }
    std::string lastError() const override { return m_inner->lastError(); }
    std::int64_t xrunCount() const override { return m_inner->xrunCount(); }
    bool deviceLost() const override { return m_inner->deviceLost(); }
    std::int64_t callbackOverruns() const override { return m_inner->callbackOverruns(); }
    std::int64_t maxCallbackNs() const override { return m_inner->maxCallbackNs(); }

private:
    std::unique_ptr<audioengine::DeviceBackend> m_inner;
    RenderRecorder *m_recorder;
};

// What one stretch of playing measured.
struct PhaseResult
{
    std::size_t blocks = 0;
    double p50Ms = 0.0;
    double p99Ms = 0.0;
    double p999Ms = 0.0;
    double maxMs = 0.0;
    double meanIntervalMs = 0.0;
    double maxIntervalMs = 0.0;
    // Callbacks that began over half a period after they were due: the
    // server's and the scheduler's doing, not the render's.
    std::int64_t lateWakeUps = 0;
    int blockFrames = 0;
    double periodMs = 0.0;
    std::int64_t lateBlocks = 0;
    std::int64_t underrunFrames = 0;
    std::int64_t xruns = 0;
    int sources = 0;
    // Sources whose playhead moved on through at least half the stretch: a
    // quiet render of sources that never started would measure nothing.
    int played = 0;

    // Every source was fed. Late blocks and xruns are reported beside it:
    // on a server and client without real-time scheduling a busy machine
    // makes some of its own, by preempting or waking the callback late.
    bool clean() const { return blocks > 0 && underrunFrames == 0 && played == sources; }
};

// Nearest rank.
double percentileMs(const std::vector<std::int32_t> &sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    const std::size_t index = std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1);
    return static_cast<double>(sorted[index]) / 1e6;
}

PhaseResult summarise(const RenderRecorder &recorder, std::size_t from, std::size_t to)
{
    PhaseResult result;
    std::vector<std::int32_t> took;
    took.reserve(to - from);
    const double rate = std::max(1, recorder.sampleRate());
    for (std::size_t i = from; i < to; ++i) {
        const RenderSample &sample = recorder.at(i);
        took.push_back(sample.tookNs);
        const double periodNs = static_cast<double>(sample.frames) / rate * 1e9;
        if (static_cast<double>(sample.tookNs) > periodNs)
            ++result.lateBlocks;
        result.blockFrames = std::max(result.blockFrames, static_cast<int>(sample.frames));
        if (i > from) {
            const double interval = static_cast<double>(sample.beginNs - recorder.at(i - 1).beginNs);
            result.maxIntervalMs = std::max(result.maxIntervalMs, interval / 1e6);
            if (interval > 1.5 * periodNs)
                ++result.lateWakeUps;
        }
    }
    result.blocks = took.size();
    std::sort(took.begin(), took.end());
    result.p50Ms = percentileMs(took, 0.50);
    result.p99Ms = percentileMs(took, 0.99);
    result.p999Ms = percentileMs(took, 0.999);
    result.maxMs = took.empty() ? 0.0 : static_cast<double>(took.back()) / 1e6;
    result.periodMs = static_cast<double>(result.blockFrames) / rate * 1e3;
    if (to - from > 1) {
        const double span = static_cast<double>(recorder.at(to - 1).beginNs - recorder.at(from).beginNs);
        result.meanIntervalMs = span / static_cast<double>(to - from - 1) / 1e6;
    }
    return result;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0.0, five = 0.0, fifteen = 0.0;
    if (!(in >> one >> five >> fifteen))
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// The engine republishes its counters on every control pass; one pass is
// well within this wait.
void letCountersSettle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::string busId(int bus)
{
    return "bus" + std::to_string(bus);
}

class Bench
{
public:
    Bench(audioengine::Engine &engine, const RenderRecorder &recorder, std::vector<std::string> files)
        : m_engine(engine)
        , m_recorder(recorder)
        , m_files(std::move(files))
    {
    }

    // Loads `count` sources round the buses and files; false when one does
    // not load (all loaded ones are unloaded again).
    bool load(int count)
    {
        for (int i = 0; i < count; ++i) {
            audioengine::SourceLoadRequest request;
            request.path = m_files[static_cast<std::size_t>(i) % m_files.size()];
            request.busIds = {busId(i % kBuses)};
            // Many sources summed on one pair: keep the sum out of clipping.
            request.trimGain = 0.05f;
            const std::uint32_t handle = m_engine.loadSource(request);
            if (handle == audioengine::kInvalidSource) {
                std::fprintf(stderr, "source %d of %d (%s) did not load\n", i + 1, count, request.path.c_str());
                unloadAll();
                return false;
            }
            m_handles.push_back(handle);
        }
        return true;
    }

    void unloadAll()
    {
        for (std::uint32_t handle : m_handles)
            m_engine.unloadSource(handle);
        m_handles.clear();
    }

    // Plays every loaded source for `seconds` and measures that stretch.
    PhaseResult play(double seconds)
    {
        letCountersSettle();
        const std::int64_t underrunsBefore = m_engine.underrunFrames();
        const std::int64_t xrunsBefore = m_engine.xrunCount();
        const std::size_t from = m_recorder.count();
        for (std::uint32_t handle : m_handles)
            m_engine.play(handle, 0.0);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const std::size_t to = m_recorder.count();
        letCountersSettle();
        PhaseResult result = summarise(m_recorder, from, to);
        result.sources = static_cast<int>(m_handles.size());
        const auto halfway = static_cast<std::int64_t>(seconds * 0.5e9);
        for (std::uint32_t handle : m_handles) {
            if (m_engine.playhead(handle).positionNs >= halfway)
                ++result.played;
        }
        result.underrunFrames = m_engine.underrunFrames() - underrunsBefore;
        result.xruns = m_engine.xrunCount() - xrunsBefore;
        return result;
    }

    // Loads, plays and unloads `count` sources; `loaded` is false, and the
    // result empty, when they could not all load.
    PhaseResult step(int count, double seconds, bool &loaded)
    {
        loaded = load(count);
        if (!loaded)
            return {};
        PhaseResult result = play(seconds);
        unloadAll();
        return result;
    }

private:
    audioengine::Engine &m_engine;
    const RenderRecorder &m_recorder;
    std::vector<std::string> m_files;
    std::vector<std::uint32_t> m_handles;
};

void printStep(int count, const PhaseResult &r)
{
    std::printf("  %4d sources (%d played): p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f ms, late blocks %lld, underrun frames "
                "%lld, xruns %lld, late wake-ups %lld -> %s\n",
                count, r.played, r.p50Ms, r.p99Ms, r.p999Ms, r.maxMs, static_cast<long long>(r.lateBlocks),
                static_cast<long long>(r.underrunFrames), static_cast<long long>(r.xruns),
                static_cast<long long>(r.lateWakeUps), r.clean() ? "clean" : "not clean");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.0;
    const double stepSeconds = argc > 2 ? std::atof(argv[2]) : 0.0;
    if (!(seconds > 0.0) || !(stepSeconds > 0.0) || argc < 4) {
        std::fprintf(stderr, "usage: %s <seconds> <step-seconds> <media file>...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files(argv + 3, argv + argc);

    // Room for every block of both phases several times over; about 16 bytes
    // a block.
    RenderRecorder recorder(std::size_t{1} << 21);

    devices::Registry<devices::AudioDevice> registry(devices::makeAudioProvider());
    if (!registry.resolve(kDevice)) {
        std::fprintf(stderr, "%s is not listed: is the JACK server running?\n", kDevice);
        return 1;
    }
    audioengine::AudioEndpoints endpoints(&registry);
    audioengine::Engine::Options options;
    options.endpoints = &endpoints;
    options.backendFactory = [platform = audioengine::platformBackendFactory(&registry),
                              &recorder](const audioengine::AudioEndpoint &endpoint)
        -> std::unique_ptr<audioengine::DeviceBackend> {
        std::unique_ptr<audioengine::DeviceBackend> inner = platform(endpoint);
        if (!inner)
            return nullptr;
        return std::make_unique<TimedBackend>(std::move(inner), &recorder);
    };
    audioengine::Engine engine(options);

    audioengine::EngineConfig config;
    audioengine::EngineDevice device;
    device.id = kDevice;
    device.channelCount = 2;
    std::vector<std::string> pairBuses;
    for (int bus = 0; bus < kBuses; ++bus) {
        config.buses.push_back({busId(bus)});
        pairBuses.push_back(busId(bus));
    }
    device.pairBuses.push_back({0, pairBuses});
    config.devices.push_back(device);
    if (!engine.start(config) || recorder.opens() == 0) {
        std::fprintf(stderr, "the engine did not start on %s\n", kDevice);
        engine.stop();
        return 1;
    }
    // A different, audible curve on every band.
    for (int bus = 0; bus < kBuses; ++bus) {
        for (int band = 0; band < kEqBands; ++band)
            engine.setBusEqBandGain(bus, band, ((band + bus) % 2 == 0 ? 3.0 : -4.5) + 0.25 * band);
        engine.setBusEqEnabled(bus, true);
    }

    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("machine: %u cores, load average at start %s\n", cores, loadAverage().c_str());
    std::fflush(stdout);

    Bench bench(engine, recorder, files);
    if (!bench.load(kShowSources)) {
        engine.stop();
        return 1;
    }
    std::printf("playing %d stereo sources on %d equalised buses on %s for %.0f s\n", kShowSources, kBuses, kDevice,
                seconds);
    std::fflush(stdout);
    const PhaseResult show = bench.play(seconds);
    bench.unloadAll();
    const std::string loadAtEnd = loadAverage();
    if (show.blocks == 0) {
        std::fprintf(stderr, "the device callback never ran\n");
        engine.stop();
        return 1;
    }

    // How many play at once: double until one underruns, then halve the gap
    // between the last clean count and the first that was not.
    std::printf("sources at once, %.0f s each:\n", stepSeconds);
    std::fflush(stdout);
    int clean = 0;
    int failed = 0;
    // The most sources whose step also kept the render's p99.9 under half
    // the period, the goal the 16-source run is held to.
    int withinHalf = 0;
    const auto noteStep = [&withinHalf](int count, const PhaseResult &r) {
        printStep(count, r);
        if (r.clean() && r.p999Ms < r.periodMs / 2.0)
            withinHalf = std::max(withinHalf, count);
    };
    for (int count = kFirstStep; count <= kMaxSourcesOnOneDevice; count *= 2) {
        bool loaded = false;
        const PhaseResult r = bench.step(count, stepSeconds, loaded);
        if (!loaded) {
            failed = count;
            break;
        }
        noteStep(count, r);
        if (!r.clean()) {
            failed = count;
            break;
        }
        clean = count;
    }
    while (failed > 0 && clean > 0 && failed - clean > std::max(4, clean / 8)) {
        const int count = (clean + failed) / 2;
        bool loaded = false;
        const PhaseResult r = bench.step(count, stepSeconds, loaded);
        if (!loaded) {
            failed = count;
            continue;
        }
        noteStep(count, r);
        if (r.clean())
            clean = count;
        else
            failed = count;
    }
    engine.stop();

    std::printf("\n16 sources, 8 eq buses, %s, %zu blocks of %d frames (period %.3f ms, mean callback interval "
                "%.3f ms)\n",
                kDevice, show.blocks, show.blockFrames, show.periodMs, show.meanIntervalMs);
    std::printf("callback render ms: p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", show.p50Ms, show.p99Ms,
                show.p999Ms, show.maxMs);
    std::printf("sources that played through: %d of %d\n", show.played, show.sources);
    std::printf("underrun frames: %lld\n", static_cast<long long>(show.underrunFrames));
    std::printf("device xruns: %lld\n", static_cast<long long>(show.xruns));
    std::printf("late blocks (render longer than the period): %lld\n", static_cast<long long>(show.lateBlocks));
    std::printf("late wake-ups (callback began over half a period late): %lld, longest callback interval %.3f ms\n",
                static_cast<long long>(show.lateWakeUps), show.maxIntervalMs);
    if (recorder.dropped() > 0)
        std::printf("blocks not recorded (recorder full): %llu\n",
                    static_cast<unsigned long long>(recorder.dropped()));
    std::printf("cores: %u\n", cores);
    std::printf("load average after the 16-source run: %s\n", loadAtEnd.c_str());
    const bool goalMet = show.p999Ms < show.periodMs / 2.0 && show.clean();
    std::printf("goal: p99.9 under %.3f ms (half the period) and no underrun: %s\n", show.periodMs / 2.0,
                goalMet ? "met" : "NOT met");
    if (show.xruns > 0 && show.xruns > show.lateBlocks)
        std::printf("  more xruns than late blocks: at least %lld came from outside the render (the server and its "
                    "client run without real-time scheduling; see the late wake-ups)\n",
                    static_cast<long long>(show.xruns - show.lateBlocks));
    if (clean > 0 && failed == 0)
        std::printf("stereo sources at once without an underrun: %d or more (a device mixer holds %d)\n", clean,
                    kMaxSourcesOnOneDevice);
    else
        std::printf("stereo sources at once without an underrun: %d (%d did not)\n", clean, failed);
    std::printf("most sources measured with no underrun and render p99.9 under half the period: %d\n", withinHalf);
    std::printf("callback render p99.9 ms at %d frames: %.3f\n", show.blockFrames, show.p999Ms);
    return 0;
}
