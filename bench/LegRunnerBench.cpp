// Eight output legs at 60000/1001 on the audio facade's clock (silent
// device), each with a two-channel 48 kHz endpoint and its own program ring
// fed at 60 fps with 1920 x 1080 RGBA pictures by one producer thread. The
// transports read the first and last line of every picture and every audio
// sample. Prints per-tick work, wake lateness, drops, repeats, the audio
// handed out against the grid, the machine, and last the headline: tick
// work p99 as per cent of the frame period.
//
// Usage: hvx_bench_leg_runner [seconds]   (default 20)

#include "engine/audioengine/AudioEndpointHost.h"
#include "engine/audioengine/AudioEndpoints.h"
#include "engine/bridge/AudioBridge.h"
#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/Provider.h"
#include "engine/devices/Registry.h"
#include "engine/leg/AudioSpanPull.h"
#include "engine/leg/LegRunner.h"
#include "engine/leg/OutputTransport.h"
#include "engine/programimage/ProgramRing.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kLegs = 8;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr clk::Rational kRate{60000, 1001};
constexpr std::int64_t kSecond = 1'000'000'000;

class NoAudioDevices final : public devices::Provider<devices::AudioDevice>
{
public:
    std::vector<devices::AudioDevice> enumerate() const override { return {}; }
    void setChangeHandler(std::function<void()>) override {}
};

// What one leg thread measured; filled only by that thread.
struct LegTimes
{
    std::vector<std::int64_t> workNs;
    std::vector<std::int64_t> lateNs;
    std::int64_t lastWakeNs = -1;
};

thread_local LegTimes *t_times = nullptr;

// The steady clock, timing the threads that registered themselves: the time
// from one wake-up to the next sleep is a tick's work, and a wake-up after
// its target is lateness. Other threads (the engine's pacer) pass through.
class TimingWallClock final : public clk::WallClock
{
public:
    std::int64_t nowNs() const override { return clk::steadyWallClock().nowNs(); }
    void sleepUntil(std::int64_t ns) const override
    {
        LegTimes *times = t_times;
        if (times && times->lastWakeNs >= 0 && times->workNs.size() < times->workNs.capacity())
            times->workNs.push_back(nowNs() - times->lastWakeNs);
        clk::steadyWallClock().sleepUntil(ns);
        if (!times)
            return;
        const std::int64_t woke = nowNs();
        if (times->lateNs.size() < times->lateNs.capacity())
            times->lateNs.push_back(std::max<std::int64_t>(0, woke - ns));
        times->lastWakeNs = woke;
    }
};

class ReadingTransport final : public leg::OutputTransport
{
public:
    bool open() override { return true; }
    void close() override {}
    leg::TransportCaps caps() const override { return {true, true, kRate}; }
    bool wantsFrames() const override { return true; }
    bool sendVideo(const leg::VideoSubmission &s) override
    {
        if (!s.pixels || s.strideBytes <= 0)
            return false;
        std::uint64_t sum = 0;
        const std::uint8_t *last = s.pixels + static_cast<std::size_t>(s.height - 1) * s.strideBytes;
        for (int i = 0; i < s.strideBytes; ++i)
            sum += s.pixels[i] + last[i];
        sink.fetch_add(sum, std::memory_order_relaxed);
        return true;
    }
    bool sendAudio(const leg::AudioSubmission &s) override
    {
        float sum = 0.0f;
        for (int c = 0; c < s.channelCount; ++c) {
            for (int i = 0; i < s.frames; ++i)
                sum += s.channels[c][i];
        }
        audioFrames.fetch_add(s.frames, std::memory_order_relaxed);
        sink.fetch_add(static_cast<std::uint64_t>(sum != 0.0f), std::memory_order_relaxed);
        return true;
    }

    std::atomic<std::int64_t> audioFrames{0};
    std::atomic<std::uint64_t> sink{0};
};

programimage::ProgramFrame picture(std::int64_t stampNs)
{
    programimage::ProgramFrame frame;
    frame.byteCount = static_cast<std::uint64_t>(kWidth) * kHeight * 4;
    // Left uninitialised but for the lines the transports read: a real
    // readback writes the buffer once, and so does this.
    frame.pixels.reset(new std::uint8_t[frame.byteCount]);
    const std::size_t line = static_cast<std::size_t>(kWidth) * 4;
    std::fill_n(frame.pixels.get(), line, std::uint8_t(1));
    std::fill_n(frame.pixels.get() + frame.byteCount - line, line, std::uint8_t(2));
    frame.width = kWidth;
    frame.height = kHeight;
    frame.stampNs = stampNs;
    return frame;
}

double percentile(std::vector<std::int64_t> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size())));
    return static_cast<double>(values[index]);
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }

    TimingWallClock wall;
    devices::Registry<devices::AudioDevice> registry(std::make_unique<NoAudioDevices>());
    audioengine::AudioEndpoints endpoints(&registry);
    audioengine::Engine::Options options;
    options.endpoints = &endpoints;
    options.wallClock = &wall;
    engine::RoutingConfig routing;
    routing.buses = {{QStringLiteral("main")}};
    engine::AudioBridge bridge(routing, options);
    if (!bridge.start()) {
        std::fprintf(stderr, "the audio facade did not start\n");
        return 1;
    }
    clk::ClockService &clock = bridge.clockService();
    audioengine::AudioEndpointHost &host = bridge.endpointHost();

    struct Leg
    {
        std::shared_ptr<programimage::ProgramRing> ring = std::make_shared<programimage::ProgramRing>(4);
        ReadingTransport transport;
        std::unique_ptr<leg::AudioSpanPull> pull;
        std::unique_ptr<leg::LegRunner> runner;
        LegTimes times;
        std::thread thread;
    };
    std::vector<std::unique_ptr<Leg>> legs;
    const std::size_t expectedTicks = static_cast<std::size_t>(seconds * 61.0) + 64;
    for (int i = 0; i < kLegs; ++i) {
        auto leg = std::make_unique<Leg>();
        const std::string id = "bench-leg-" + std::to_string(i);
        const audioengine::AudioEndpointRef ref = host.createAudioEndpoint(id, 2, 48000);
        if (ref.handle.index < 0) {
            std::fprintf(stderr, "no endpoint for %s\n", id.c_str());
            return 1;
        }
        host.setEndpointTransportAttached(id, true);
        leg->pull = std::make_unique<leg::AudioSpanPull>(host.endpointSource(), ref.handle, 2);
        leg->runner = std::make_unique<leg::LegRunner>(leg->transport, leg->ring.get(), *leg->pull,
                                                       leg::LegRunner::Config{kRate, 48000, 0});
        leg->times.workNs.reserve(expectedTicks);
        leg->times.lateNs.reserve(expectedTicks);
        legs.push_back(std::move(leg));
    }

    std::atomic<bool> running{true};
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        std::int64_t next = clock.mediaNowContinuousNs();
        std::int64_t index = next * 60 / kSecond + 1;
        while (producing.load()) {
            const std::int64_t stamp = index * kSecond / 60;
            // Composed a little ahead of when the legs show it.
            if (clock.mediaNowContinuousNs() + 20'000'000 >= stamp) {
                for (auto &leg : legs)
                    leg->ring->push(picture(stamp), stamp);
                ++index;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (auto &leg : legs) {
        Leg *raw = leg.get();
        leg->thread = std::thread([raw, &clock, &running] {
            t_times = &raw->times;
            raw->runner->run(clock, running);
        });
    }

    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    running = false;
    for (auto &leg : legs)
        leg->thread.join();
    producing = false;
    producer.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::vector<std::int64_t> work;
    std::vector<std::int64_t> late;
    std::int64_t drops = 0, repeats = 0, sent = 0, grid = 0;
    for (auto &leg : legs) {
        work.insert(work.end(), leg->times.workNs.begin(), leg->times.workNs.end());
        late.insert(late.end(), leg->times.lateNs.begin(), leg->times.lateNs.end());
        drops += leg->runner->drops();
        repeats += leg->runner->repeats();
        sent += leg->transport.audioFrames.load();
        grid += leg->runner->ticks() * kRate.den * 48000 / kRate.num;
    }
    bridge.stop();

    const double periodUs = static_cast<double>(kRate.den) * 1e6 / static_cast<double>(kRate.num);
    const double workP99Us = percentile(work, 99) / 1000.0;
    std::printf("%d legs at %lld/%lld for %.1f s, 1920x1080 RGBA at 60 fps, 2 ch 48 kHz endpoints\n", kLegs,
                static_cast<long long>(kRate.num), static_cast<long long>(kRate.den), elapsed);
    std::printf("tick work (select, pull, sends) us: p50 %.1f, p99 %.1f, max %.1f over %zu ticks\n",
                percentile(work, 50) / 1000.0, workP99Us, percentile(work, 100) / 1000.0, work.size());
    std::printf("wake lateness us: p50 %.1f, p99 %.1f\n", percentile(late, 50) / 1000.0,
                percentile(late, 99) / 1000.0);
    std::printf("drops: %lld, repeats: %lld\n", static_cast<long long>(drops), static_cast<long long>(repeats));
    std::printf("audio frames sent/grid: %lld/%lld\n", static_cast<long long>(sent), static_cast<long long>(grid));
    std::printf("cores: %u, load average: %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());
    std::printf("leg tick work p99 per cent of frame period: %.3f\n", workP99Us / periodUs * 100.0);
    return 0;
}
