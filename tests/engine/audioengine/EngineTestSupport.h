#pragma once

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/audioengine/DetachedBinding.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/Engine.h"
#include "engine/audioengine/ExternalNode.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/clk/WallClock.h"
#include "engine/devices/Registry.h"
#include "tests/engine/devices/support/FakeAudioProvider.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audioengine {

// Reaches inside the engine for what a test must arrange or observe; every
// change goes through the control thread like the engine's own work.
class EngineTestAccess
{
public:
    static Engine::DeviceNode &node(Engine &engine, int index) { return *engine.m_deviceNodes.at(index); }
    static Engine::BusNode &bus(Engine &engine, int index) { return engine.m_buses.at(index); }
    static int silentIndex(const Engine &engine) { return engine.m_silentIndex; }
    static int primaryIndex(const Engine &engine) { return engine.m_primaryIndex.load(); }
    static bool silentInUse(const Engine &engine) { return engine.m_silentInUse.load(); }

    // A loaded source on `bus` with one open tap per route of the bus.
    static std::uint32_t loadTapSource(Engine &engine, int bus)
    {
        std::uint32_t handle = 0;
        engine.runOnControl([&] {
            for (int i = 0; i < kSourceSlotCount; ++i) {
                auto &slot = engine.m_slots[static_cast<std::size_t>(i)];
                if (slot && slot->isLoaded())
                    continue;
                if (!slot)
                    slot = std::make_unique<Engine::SourceSlot>();
                slot->state = Engine::SourceSlot::Loaded;
                slot->handle = static_cast<std::uint32_t>(i + 1);
                for (const Engine::BusRoute &route : engine.m_buses.at(bus).routes) {
                    Engine::TapBinding binding;
                    binding.bus = bus;
                    binding.device = route.device;
                    binding.pair = route.pair;
                    slot->bindings.push_back(binding);
                }
                for (auto &binding : slot->bindings) {
                    if (!engine.openBinding(*slot, binding, 0))
                        return false;
                }
                handle = slot->handle;
                return true;
            }
            return false;
        });
        return handle;
    }

    static Engine::SourceSlot *slot(Engine &engine, std::uint32_t handle)
    {
        return handle >= 1 && handle <= kSourceSlotCount ? engine.m_slots[handle - 1].get() : nullptr;
    }

    // Reopens a node with these buses the way route changes do: taps of the
    // buses come off every device and go back onto the new routes.
    static bool reopen(Engine &engine, int device, std::vector<int> buses)
    {
        bool reopened = false;
        engine.runOnControl([&] {
            reopened = reopenOnControl(engine, device, buses);
            return true;
        });
        return reopened;
    }

    static bool reopenOnControl(Engine &engine, int device, const std::vector<int> &buses)
    {
        std::vector<Engine::DetachedBinding> detached = engine.detachBindingsOfBuses(buses, -1);
        const bool ok = engine.reopenDeviceWithBuses(*engine.m_deviceNodes.at(device), buses);
        engine.refreshPrimaryDevice();
        engine.reattachBindings(detached);
        return ok;
    }

    static SourceTap *addSilentTap(Engine &engine, int bus)
    {
        SourceTap *tap = nullptr;
        engine.runOnControl([&] {
            Engine::DeviceNode *silent = engine.silentNode();
            tap = silent && silent->mixer ? silent->mixer->addTap(bus, 1 << 16) : nullptr;
            return tap != nullptr;
        });
        return tap;
    }

    static Engine::PacerState beginPacer(Engine &engine) { return engine.beginPacer(); }
    static void pacerCycle(Engine &engine, Engine::PacerState &state) { engine.pacerCycle(state); }

    // Sources.
    static workpool::DecodePool &decodePool(Engine &engine) { return *engine.m_decodePool; }
    static std::int64_t spanToleranceNs(Engine &engine, const Engine::TapBinding &binding)
    {
        return engine.spanAnchorToleranceNs(binding);
    }
    // Queues `count` one-millisecond spans for `handle` as the control thread does.
    static void queueSpans(Engine &engine, std::uint32_t handle, int count)
    {
        engine.runOnControl([&] {
            for (int i = 0; i < count; ++i) {
                engine.m_spanScratch.push_back(
                    timeline::PresentedSpan{i, i + 1, i * 1'000'000, (i + 1) * 1'000'000, timeline::SpanEnd::Gap});
                engine.pushSpans(handle);
            }
            return true;
        });
    }

    // Live sources and endpoints.
    // Read on the test thread while the control thread is idle (after a
    // flushControl): the tables are the control thread's.
    static Engine::ExternalNode *externalNode(Engine &engine, const std::string &id)
    {
        for (auto &node : engine.m_externalNodes) {
            if (node->id == id)
                return node.get();
        }
        return nullptr;
    }
    static std::size_t externalNodeCount(const Engine &engine) { return engine.m_externalNodes.size(); }
    static std::size_t retiredExternalNodeCount(const Engine &engine) { return engine.m_retiredExternalNodes.size(); }
    static int externalRingFrames(const Engine &engine, int sampleRate, int ringMs)
    {
        return engine.externalRingFrames(sampleRate, ringMs);
    }
    static std::int64_t blockPositionNs(const Engine &engine) { return engine.blockPositionNs(); }

    // Reopens a node the way device loss and route changes do, live taps
    // included: everything on the buses comes off and goes back.
    static bool reopenWithLiveTaps(Engine &engine, int device, const std::vector<int> &buses)
    {
        bool reopened = false;
        engine.runOnControl([&] {
            std::vector<Engine::DetachedBinding> detached = engine.detachBindingsOfBuses(buses, -1);
            engine.detachExternalTapsOfBuses(buses, -1);
            reopened = engine.reopenDeviceWithBuses(*engine.m_deviceNodes.at(device), buses);
            engine.refreshPrimaryDevice();
            engine.reattachBindings(detached);
            engine.reattachExternalTapsOfBuses(buses);
            return true;
        });
        return reopened;
    }

    // Closes a node but leaves the routes to it, as a device between its
    // loss and the engine's reaction looks.
    static void closeKeepingRoutes(Engine &engine, int device)
    {
        engine.runOnControl([&] {
            engine.shutDownDevice(*engine.m_deviceNodes.at(device));
            return true;
        });
    }

    // Device loss and bus route changes.
    // One device check on the control thread, as an endpoint change runs it.
    static void reconcileDevices(Engine &engine)
    {
        engine.runOnControl([&engine] {
            engine.reconcileDevices();
            return true;
        });
    }
    static int configuredDeviceCount(const Engine &engine) { return engine.m_configuredDeviceCount.load(); }

    // Facade.
    // An event raised on the control thread as the engine's own work raises it.
    static void raiseEvent(Engine &engine, EngineEvent::Kind kind, std::uint32_t source, int value,
                           std::string_view text)
    {
        engine.runOnControl([&] {
            engine.raiseEvent(kind, source, value, text);
            return true;
        });
    }
    // A presented span queued for `source` through the engine's own queueing,
    // which drops and counts it when the queue is full.
    static void queueSpan(Engine &engine, std::uint32_t source, const timeline::PresentedSpan &span)
    {
        engine.runOnControl([&] {
            engine.m_spanScratch.push_back(span);
            engine.pushSpans(source);
            return true;
        });
    }
};

} // namespace audioengine

namespace enginetest {

// A steady clock for the engine that the test moves. The first thread that
// sleeps on it (the engine's pacer) runs freely up to a limit and parks there
// until the test raises the limit; any other thread's sleep just jumps the
// clock ahead. release() lets the pacer go for good (before stop()).
class PacerClock final : public clk::WallClock
{
public:
    explicit PacerClock(std::int64_t startNs = 1'000'000'000'000) : m_start(startNs), m_now(startNs), m_limit(startNs) {}

    std::int64_t nowNs() const override { return m_now.load(); }

    void sleepUntil(std::int64_t ns) const override
    {
        std::unique_lock lock(m_mutex);
        if (m_pacer == std::thread::id{})
            m_pacer = std::this_thread::get_id();
        if (std::this_thread::get_id() != m_pacer) {
            advanceTo(ns);
            return;
        }
        if (!m_released && ns > m_limit) {
            ++m_parks;
            m_parked = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released || ns <= m_limit; });
            m_parked = false;
        }
        if (!m_released)
            advanceTo(ns);
    }

    void advance(std::int64_t ns) { m_now.fetch_add(ns); }
    std::int64_t startNs() const { return m_start; }

    void setLimit(std::int64_t ns)
    {
        std::lock_guard lock(m_mutex);
        m_limit = ns;
        m_changed.notify_all();
    }

    // Waits (bounded) until the pacer has parked more than `parksBefore`
    // times and sits parked now.
    bool waitParked(std::uint64_t parksBefore) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_parked && m_parks > parksBefore; });
    }

    std::uint64_t parks() const
    {
        std::lock_guard lock(m_mutex);
        return m_parks;
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    void advanceTo(std::int64_t ns) const
    {
        std::int64_t now = m_now.load();
        while (ns > now && !m_now.compare_exchange_weak(now, ns)) {
        }
    }

    const std::int64_t m_start;
    mutable std::atomic<std::int64_t> m_now;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::thread::id m_pacer{};
    std::int64_t m_limit;
    mutable std::uint64_t m_parks = 0;
    mutable bool m_parked = false;
    bool m_released = false;
};

// A device backend a test scripts: it can refuse to open or to start, or
// hold an open until the test lets it finish. It renders only when pumped.
class ScriptedBackend final : public audioengine::DeviceBackend
{
public:
    struct Script
    {
        std::atomic<bool> failOpen{false};
        std::atomic<bool> failStart{false};
        std::atomic<bool> holdOpen{false};
        std::atomic<int> opensEntered{0};
        std::mutex mutex;
        std::condition_variable released;
        bool letGo = false;

        void letOpensFinish()
        {
            {
                std::lock_guard lock(mutex);
                letGo = true;
            }
            released.notify_all();
        }
    };

    explicit ScriptedBackend(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    ~ScriptedBackend() override { close(); }

    bool open(const audioengine::DeviceStreamConfig &config, audioengine::RenderFunction render) override
    {
        m_script->opensEntered.fetch_add(1);
        if (m_script->holdOpen.load()) {
            std::unique_lock lock(m_script->mutex);
            m_script->released.wait(lock, [&] { return m_script->letGo; });
        }
        if (m_script->failOpen.load())
            return false;
        m_config = config;
        m_render = std::move(render);
        m_open = true;
        return true;
    }
    void close() override
    {
        stop();
        m_open = false;
        m_render = {};
    }
    bool start() override
    {
        if (!m_open || m_script->failStart.load())
            return false;
        m_running = true;
        return true;
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running.load(); }
    std::string lastError() const override { return "scripted failure"; }
    bool isOpen() const { return m_open; }

private:
    std::shared_ptr<Script> m_script;
    audioengine::DeviceStreamConfig m_config;
    audioengine::RenderFunction m_render;
    bool m_open = false;
    std::atomic<bool> m_running{false};
};

// The platform's device list, faked, and the endpoint list over it.
struct FakeDevices
{
    explicit FakeDevices(std::vector<devices::AudioDevice> list = {})
    {
        auto owned = std::make_unique<testsupport::FakeAudioProvider>(std::move(list));
        provider = owned.get();
        registry = std::make_unique<devices::Registry<devices::AudioDevice>>(std::move(owned));
        endpoints = std::make_unique<audioengine::AudioEndpoints>(registry.get());
    }

    testsupport::FakeAudioProvider *provider = nullptr;
    std::unique_ptr<devices::Registry<devices::AudioDevice>> registry;
    std::unique_ptr<audioengine::AudioEndpoints> endpoints;
};

inline devices::AudioDevice jackDevice(std::string nativeId, int channels = 2, int rate = 48000)
{
    return testsupport::makeAudioDevice(devices::AudioApi::Jack, nativeId, {}, channels, rate);
}

inline audioengine::EngineConfig busesOnly(std::vector<std::string> ids)
{
    audioengine::EngineConfig config;
    for (auto &id : ids)
        config.buses.push_back({id});
    return config;
}

// Everything queued before this call has been applied: the first request
// passes the pass that may have missed the commands, the second comes after
// a pass that drained them.
inline void flushControl(audioengine::Engine &engine)
{
    engine.runOnControl([] { return true; });
    engine.runOnControl([] { return true; });
}

// Polls `done` until it holds, within a generous bound.
inline bool eventually(const std::function<bool()> &done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// An engine over a faked device list whose hardware devices are capture
// backends (or scripted ones), on a clock the test moves.
class EngineHarness
{
public:
    struct Setup
    {
        std::vector<devices::AudioDevice> devices;
        std::int64_t controlTimeoutMs = 2000;
        int spareDeviceNodes = 2;
        int spareBusNodes = 2;
        bool fakeClock = true;
        std::shared_ptr<ScriptedBackend::Script> script; // scripted backends instead of capture ones
    };

    explicit EngineHarness(Setup setup) : m_devices(std::move(setup.devices)), m_script(setup.script)
    {
        audioengine::Engine::Options options;
        options.endpoints = m_devices.endpoints.get();
        options.controlTimeoutMs = setup.controlTimeoutMs;
        options.spareDeviceNodes = setup.spareDeviceNodes;
        options.spareBusNodes = setup.spareBusNodes;
        options.decodeThreads = 1;
        if (setup.fakeClock)
            options.wallClock = &clock;
        options.backendFactory = [this](const audioengine::AudioEndpoint &) -> std::unique_ptr<audioengine::DeviceBackend> {
            std::lock_guard lock(m_backendsMutex);
            if (m_script) {
                auto backend = std::make_unique<ScriptedBackend>(m_script);
                scripted.push_back(backend.get());
                return backend;
            }
            auto backend = std::make_unique<audioengine::CaptureDeviceBackend>();
            captures.push_back(backend.get());
            return backend;
        };
        engine = std::make_unique<audioengine::Engine>(options);
    }

    ~EngineHarness()
    {
        shutDown();
        engine.reset();
    }

    void shutDown()
    {
        clock.release();
        if (engine)
            engine->stop();
    }

    audioengine::CaptureDeviceBackend *capture(std::size_t n)
    {
        std::lock_guard lock(m_backendsMutex);
        return n < captures.size() ? captures[n] : nullptr;
    }

    // Device loss and bus route changes.
    // The faked platform device list: devices vanish and come back here.
    testsupport::FakeAudioProvider &provider() { return *m_devices.provider; }
    std::size_t captureCount()
    {
        std::lock_guard lock(m_backendsMutex);
        return captures.size();
    }

    PacerClock clock;
    std::unique_ptr<audioengine::Engine> engine;
    std::vector<audioengine::CaptureDeviceBackend *> captures;
    std::vector<ScriptedBackend *> scripted;

private:
    FakeDevices m_devices;
    std::shared_ptr<ScriptedBackend::Script> m_script;
    std::mutex m_backendsMutex;
};

} // namespace enginetest
