#pragma once

#include "engine/audioengine/PlayheadMap.h"
#include "engine/audioengine/SourceFeeder.h"
#include "engine/audioengine/SourceLoadRequest.h"
#include "engine/rt/SpscRing.h"
#include "tests/engine/audioengine/EngineTestSupport.h"
#include "tests/engine/codec/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sourcestest {

using audioengine::Engine;
using audioengine::EngineTestAccess;

constexpr int kRate = 48000;
constexpr int kBlock = 256;

inline std::int64_t framesToNs(std::int64_t frames)
{
    return frames * 1'000'000'000 / kRate;
}

inline std::int64_t nsToFrames(std::int64_t ns)
{
    return ns * kRate / 1'000'000'000;
}

// Runs `fn` on the engine's control thread, where the slot tables may be read.
inline void onControl(Engine &engine, const std::function<void()> &fn)
{
    engine.runOnControl([&] {
        fn();
        return true;
    });
}

inline audioengine::SourceLoadRequest request(const std::string &path, std::vector<std::string> buses = {"main"})
{
    audioengine::SourceLoadRequest r;
    r.path = path;
    r.busIds = std::move(buses);
    return r;
}

// One capture device "jack:out" of `channels` channels, the reference of the
// media clock, pulled block by block by the test; bus "main" on pair 0 and
// bus "aux" on pair 1 when the device has four channels, else both on pair 0.
class SourcesFixture : public ::testing::Test
{
protected:
    explicit SourcesFixture(int channels = 4, std::int64_t leadNs = 0, std::int64_t controlTimeoutMs = 10000)
        : m_channels(channels)
    {
        enginetest::EngineHarness::Setup setup;
        setup.devices = {enginetest::jackDevice("out", channels)};
        setup.controlTimeoutMs = controlTimeoutMs;
        harness = std::make_unique<enginetest::EngineHarness>(std::move(setup));
        config = enginetest::busesOnly({"main", "aux"});
        audioengine::EngineDevice device;
        device.id = "jack:out";
        device.channelCount = channels;
        device.pairBuses = {{0, {"main"}}, {channels >= 4 ? 1 : 0, {"aux"}}};
        device.leadNs = leadNs;
        config.devices.push_back(device);
        started = harness->engine->start(config);
    }

    void SetUp() override
    {
        ASSERT_TRUE(started);
        ASSERT_TRUE(capture());
    }

    Engine &engine() { return *harness->engine; }
    audioengine::CaptureDeviceBackend *capture() { return harness->capture(0); }
    int channels() const { return m_channels; }

    // Every open feeder of the source has `frames` frames ready or has
    // nothing more to give.
    bool ringsReady(std::uint32_t handle, std::uint64_t frames = kBlock)
    {
        bool ready = true;
        onControl(engine(), [&] {
            Engine::SourceSlot *slot = EngineTestAccess::slot(engine(), handle);
            if (!slot || !slot->isLoaded())
                return;
            for (const Engine::TapBinding &binding : slot->bindings) {
                if (!binding.tap || !binding.feeder || binding.retired)
                    continue;
                // A tap waiting for its first block joins at the next pass.
                if (binding.resumePending)
                    ready = false;
                const rt::SpscRing &ring = binding.tap->ring;
                const std::uint64_t queued = ring.writeCount.load() - ring.readCount.load();
                if (queued < frames && !binding.feeder->isFinished())
                    ready = false;
            }
        });
        return ready;
    }

    // The device pulls `blocks` blocks, each once the sources' rings hold it
    // (the test pulls faster than real time, the decoders must keep up).
    void pump(int blocks, std::vector<std::uint32_t> handles)
    {
        for (int i = 0; i < blocks; ++i) {
            for (std::uint32_t handle : handles)
                ASSERT_TRUE(enginetest::eventually([&] { return ringsReady(handle); }));
            capture()->pumpBlock();
        }
    }

    // Frames of the capture so far.
    std::int64_t capturedFrames() { return capture()->recording()->framesRendered(); }

    // Channel `channel` of everything captured.
    std::vector<float> channel(int channel)
    {
        const std::vector<float> all = capture()->recording()->samples();
        std::vector<float> out;
        out.reserve(all.size() / static_cast<std::size_t>(m_channels));
        for (std::size_t i = static_cast<std::size_t>(channel); i < all.size(); i += static_cast<std::size_t>(m_channels))
            out.push_back(all[i]);
        return out;
    }

    // Applies every queued command and lets one more control pass run.
    void settle() { enginetest::flushControl(engine()); }

    std::unique_ptr<enginetest::EngineHarness> harness;
    // What the engine was started with, for a test that starts it again.
    audioengine::EngineConfig config;
    bool started = false;

private:
    int m_channels;
};

// Largest |a[from + i] - b[offset + i]| over `frames` frames.
inline double maxDiff(const std::vector<float> &a, std::size_t from, const std::vector<float> &b, std::size_t offset,
                      std::size_t frames)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (from + i >= a.size() || offset + i >= b.size())
            return 1e9;
        worst = std::max(worst, std::abs(static_cast<double>(a[from + i]) - static_cast<double>(b[offset + i])));
    }
    return worst;
}

// The first frame of `captured` at or after `searchFrom` from which
// `reference` (from `offset`, `frames` long) is heard within `tolerance`;
// -1 when nowhere.
inline std::int64_t findReference(const std::vector<float> &captured, const std::vector<float> &reference,
                                  std::size_t offset, std::size_t frames, std::size_t searchFrom, double tolerance)
{
    for (std::size_t f = searchFrom; f + frames <= captured.size(); ++f) {
        if (maxDiff(captured, f, reference, offset, frames) <= tolerance)
            return static_cast<std::int64_t>(f);
    }
    return -1;
}

// Largest step between neighbouring samples in [from, to).
inline double largestStep(const std::vector<float> &samples, std::size_t from, std::size_t to)
{
    double worst = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, samples.size()); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(samples[i]) - static_cast<double>(samples[i - 1])));
    return worst;
}

// Peak magnitude in [from, to).
inline double peak(const std::vector<float> &samples, std::size_t from, std::size_t to)
{
    double worst = 0.0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(samples[i])));
    return worst;
}

inline std::vector<audioengine::EngineEvent> drainEvents(Engine &engine)
{
    std::vector<audioengine::EngineEvent> events;
    audioengine::EngineEvent event;
    while (engine.nextEvent(event))
        events.push_back(event);
    return events;
}

inline std::vector<audioengine::SourceSpanRecord> drainSpans(Engine &engine)
{
    std::vector<audioengine::SourceSpanRecord> spans;
    audioengine::SourceSpanRecord record;
    while (engine.nextPresentedSpan(record))
        spans.push_back(record);
    return spans;
}

} // namespace sourcestest
