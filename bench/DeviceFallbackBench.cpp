// How long a playing source is gone when its output device goes: the time
// from the loss to the first block of its sound on the fallback device.
//
// A tone file plays on bus "main", routed to device A with fallback B (B
// carries nothing until then). Both are capture backends on threads of their
// own, pulling 256-frame blocks at 48 kHz in real time; a wrapper notes the
// steady-clock time of the first block on B with any sound in it. The device
// list is scripted below the real audio device provider, so the registry
// learns of a change only through that provider's own poll, at its real
// interval. Two cases, each round on a fresh engine:
//   reported  A's backend reports the loss (as a JACK client shut down
//             reports it); measured from that report.
//   polled    A only vanishes from the platform's device list; measured from
//             the moment it vanishes, which falls at a random point of the
//             poll interval, so the figures spread over that interval.
// Median and max of each; the headline, printed last, is the median of the
// reported case.
//
// Usage: hvx_bench_device_fallback <tone file> [rounds]   (default 10)

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/audioengine/Engine.h"
#include "engine/audioengine/EngineEvent.h"
#include "engine/audioengine/SourceLoadRequest.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/AudioDeviceSource.h"
#include "engine/devices/AudioIdentityProvider.h"
#include "engine/devices/Registry.h"
#include "engine/logging/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kDeviceA = "jack:a";
constexpr const char *kDeviceB = "jack:b";
// Anything above this in a block counts as sound (-80 dBFS): the fallback
// fades the source in, so its first block is quiet but not silent.
constexpr float kSoundThreshold = 1e-4f;
// A round that has not heard the fallback by then has failed.
constexpr auto kGiveUp = std::chrono::seconds(10);

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

devices::AudioDevice jackDevice(const std::string &nativeId)
{
    devices::AudioDevice device;
    device.id = "jack:" + nativeId;
    device.name = nativeId;
    device.api = devices::AudioApi::Jack;
    device.channels = 2;
    device.sampleRate = 48000;
    return device;
}

// The machine's device list as the audio library would report it, changed by
// the benchmark.
class ScriptedDeviceSource final : public devices::AudioDeviceSource
{
public:
    explicit ScriptedDeviceSource(std::vector<devices::AudioDevice> list) : m_list(std::move(list)) {}

    std::vector<devices::AudioDevice> listOutputDevices() override
    {
        std::lock_guard lock(m_mutex);
        return m_list;
    }

    void remove(const std::string &id)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_list, [&](const devices::AudioDevice &device) { return device.id == id; });
    }

private:
    std::mutex m_mutex;
    std::vector<devices::AudioDevice> m_list;
};

// When the first sound reached each device of one round.
struct Heard
{
    std::atomic<std::int64_t> onA{-1};
    std::atomic<std::int64_t> onB{-1};
};

audioengine::CaptureDeviceBackend::Options ownThread()
{
    audioengine::CaptureDeviceBackend::Options options;
    options.ownThread = true;
    return options;
}

// A capture backend whose rendered blocks are checked for sound as they
// are pulled; loseDevice() reaches the backend under it.
class TimedCaptureBackend final : public audioengine::DeviceBackend
{
public:
    explicit TimedCaptureBackend(std::atomic<std::int64_t> *firstSoundNs)
        : m_inner(ownThread())
        , m_firstSoundNs(firstSoundNs)
    {
    }

    bool open(const audioengine::DeviceStreamConfig &config, audioengine::RenderFunction render) override
    {
        const int channels = config.channels;
        return m_inner.open(config, [this, channels, render = std::move(render)](float *interleaved, int frames) {
            render(interleaved, frames);
            if (!m_firstSoundNs || m_firstSoundNs->load(std::memory_order_relaxed) >= 0)
                return;
            const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
            for (std::size_t i = 0; i < samples; ++i) {
                if (std::fabs(interleaved[i]) > kSoundThreshold) {
                    std::int64_t none = -1;
                    m_firstSoundNs->compare_exchange_strong(none, nowNs());
                    return;
                }
            }
        });
    }
    void close() override { m_inner.close(); }
    bool start() override { return m_inner.start(); }
    void stop() override { m_inner.stop(); }
    bool isRunning() const override { return m_inner.isRunning(); }
    std::string lastError() const override { return m_inner.lastError(); }
    std::int64_t xrunCount() const override { return m_inner.xrunCount(); }
    bool deviceLost() const override { return m_inner.deviceLost(); }

    void loseDevice() { m_inner.loseDevice(); }

private:
    audioengine::CaptureDeviceBackend m_inner;
    std::atomic<std::int64_t> *m_firstSoundNs;
};

enum class Loss { Reported, Polled };

struct Round
{
    bool ok = false;
    double soundMs = 0.0;    // loss -> first sound on B
    double fallbackMs = -1.0; // loss -> the engine's fallback event, as the facade's poll would see it
};

// Polls the engine's events as the facade does, noting when the bus fallback
// was reported; true once `done` holds.
bool waitFor(audioengine::Engine &engine, std::int64_t lossNs, Round &round, const std::function<bool()> &done)
{
    const auto giveUp = Clock::now() + kGiveUp;
    audioengine::EngineEvent event;
    while (Clock::now() < giveUp) {
        while (engine.nextEvent(event)) {
            if (event.kind == audioengine::EngineEvent::Kind::BusFallback && round.fallbackMs < 0.0 && lossNs > 0)
                round.fallbackMs = static_cast<double>(nowNs() - lossNs) / 1e6;
        }
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

Round runRound(const std::string &tone, Loss loss, std::mt19937 &random)
{
    Round round;
    Heard heard;

    auto ownedSource = std::make_unique<ScriptedDeviceSource>(
        std::vector<devices::AudioDevice>{jackDevice("a"), jackDevice("b")});
    ScriptedDeviceSource *deviceList = ownedSource.get();
    // The real provider with its real poll interval: a list change reaches
    // the registry, and so the engine, only at its next check.
    devices::Registry<devices::AudioDevice> registry(
        std::make_unique<devices::AudioIdentityProvider>(std::move(ownedSource)));
    audioengine::AudioEndpoints endpoints(&registry);

    std::mutex backendsMutex;
    TimedCaptureBackend *deviceA = nullptr;
    audioengine::Engine::Options options;
    options.endpoints = &endpoints;
    options.backendFactory =
        [&](const audioengine::AudioEndpoint &endpoint) -> std::unique_ptr<audioengine::DeviceBackend> {
        std::lock_guard lock(backendsMutex);
        if (endpoint.id == kDeviceA) {
            auto backend = std::make_unique<TimedCaptureBackend>(&heard.onA);
            deviceA = backend.get();
            return backend;
        }
        if (endpoint.id == kDeviceB)
            return std::make_unique<TimedCaptureBackend>(&heard.onB);
        return std::make_unique<TimedCaptureBackend>(nullptr);
    };
    audioengine::Engine engine(options);

    audioengine::EngineConfig config;
    config.buses.push_back({"main"});
    audioengine::EngineDevice a;
    a.id = kDeviceA;
    a.pairBuses = {{0, {"main"}}};
    a.fallbackDeviceId = kDeviceB;
    audioengine::EngineDevice b;
    b.id = kDeviceB;
    config.devices = {a, b};
    if (!engine.start(config)) {
        std::fprintf(stderr, "the engine did not start\n");
        return round;
    }

    audioengine::SourceLoadRequest request;
    request.path = tone;
    request.busIds = {"main"};
    const std::uint32_t handle = engine.loadSource(request);
    if (handle == audioengine::kInvalidSource) {
        std::fprintf(stderr, "the tone %s did not load\n", tone.c_str());
        engine.stop();
        return round;
    }
    engine.play(handle, 0.0);

    // The source plays steadily on A before A goes.
    if (!waitFor(engine, 0, round, [&] { return heard.onA.load() >= 0; })) {
        std::fprintf(stderr, "the source was never heard on %s\n", kDeviceA);
        engine.stop();
        return round;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (heard.onB.load() >= 0) {
        std::fprintf(stderr, "%s sounded before %s was lost\n", kDeviceB, kDeviceA);
        engine.stop();
        return round;
    }

    std::int64_t lossNs = 0;
    if (loss == Loss::Reported) {
        TimedCaptureBackend *lost = nullptr;
        {
            std::lock_guard lock(backendsMutex);
            lost = deviceA;
        }
        lossNs = nowNs();
        lost->loseDevice();
    } else {
        // Anywhere in the poll interval, as an unplug falls.
        std::uniform_int_distribution<std::int64_t> phase(0, devices::AudioIdentityProvider::kDefaultPollIntervalMs - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
        lossNs = nowNs();
        deviceList->remove(kDeviceA);
    }

    if (waitFor(engine, lossNs, round, [&] { return heard.onB.load() >= 0; })) {
        round.ok = true;
        round.soundMs = static_cast<double>(heard.onB.load() - lossNs) / 1e6;
    } else {
        std::fprintf(stderr, "no sound on %s within %lld s of the loss\n", kDeviceB,
                     static_cast<long long>(kGiveUp.count()));
    }
    engine.stop();
    return round;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The engine's warnings about the loss it is made to suffer are expected;
// only errors are shown.
void errorsOnly(void *, logging::Level level, const char *tag, const char *text)
{
    if (level >= logging::Level::Error)
        std::fprintf(stderr, "%s: %s\n", tag, text);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tone file> [rounds]\n", argv[0]);
        return 2;
    }
    const std::string tone = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: %s <tone file> [rounds]\n", argv[0]);
        return 2;
    }
    logging::setLogSink(&errorsOnly, nullptr);
    std::mt19937 random(20240517);

    struct Case
    {
        Loss loss;
        const char *label;
        std::vector<double> soundMs;
        std::vector<double> fallbackMs;
    };
    Case cases[] = {
        {Loss::Reported, "reported loss (backend reports it)", {}, {}},
        {Loss::Polled, "list change only (registry poll, 2000 ms interval)", {}, {}},
    };
    for (Case &c : cases) {
        for (int i = 0; i < rounds; ++i) {
            const Round round = runRound(tone, c.loss, random);
            if (!round.ok)
                return 1;
            std::fprintf(stderr, "  %s, round %d: sound on fallback after %.1f ms\n",
                         c.loss == Loss::Reported ? "reported" : "polled", i + 1, round.soundMs);
            c.soundMs.push_back(round.soundMs);
            if (round.fallbackMs >= 0.0)
                c.fallbackMs.push_back(round.fallbackMs);
        }
    }

    for (const Case &c : cases) {
        std::printf("%s, %d rounds:\n", c.label, rounds);
        std::printf("  loss to first sound on fallback: median %.1f ms, max %.1f ms\n", median(c.soundMs),
                    maximum(c.soundMs));
        if (!c.fallbackMs.empty())
            std::printf("  loss to fallback event seen by a poller: median %.1f ms, max %.1f ms\n",
                        median(c.fallbackMs), maximum(c.fallbackMs));
    }
    std::printf("device loss to fallback sound ms: %.1f\n", median(cases[0].soundMs));
    return 0;
}
