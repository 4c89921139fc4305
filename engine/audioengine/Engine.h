#pragma once

#include "engine/audioengine/AudioEndpointHost.h"
#include "engine/audioengine/AudioEndpointSource.h"
#include "engine/audioengine/EngineCommand.h"
#include "engine/audioengine/EngineConfig.h"
#include "engine/audioengine/EngineConstants.h"
#include "engine/audioengine/EngineEvent.h"
#include "engine/audioengine/PlatformBackendFactory.h"
#include "engine/audioengine/RecordRing.h"
#include "engine/clk/SyncStats.h"
#include "engine/clk/ReferencePolicy.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace clk {
class ClockService;
class WallClock;
} // namespace clk

namespace workpool {
class DecodePool;
}

namespace audioengine {

class AudioEndpoints;
class BusLevelExchange;
class BusMixer;
class NullDeviceBackend;
struct BusChannelLevel;

// The real-time audio engine: buses, output device nodes (hardware devices,
// virtual endpoints and one silent device), source slots, the media clock and
// the decode pool. One caller thread (the facade's) drives it; its own
// control thread owns and changes every table, the device callbacks and the
// pacer only read what the control thread published.
class alignas(64) Engine final : public AudioEndpointSource, public AudioEndpointHost
{
public:
    struct Options
    {
        // Must not be null.
        AudioEndpoints *endpoints = nullptr;
        // Empty: the platform's backend.
        BackendFactory backendFactory;
        int decodeThreads = 3;
        int blockFrames = 256;
        std::int64_t controlTimeoutMs = 2000;
        int externalRingMs = 120;
        int spareDeviceNodes = 16;
        int spareBusNodes = 8;
        // Null: the steady clock.
        const clk::WallClock *wallClock = nullptr;
        bool sampleReferenceInPacer = true;
    };

    struct BusRoute;
    struct BusNode;
    struct ParkedRoute;
    struct DeviceNode;
    struct TapBinding;
    struct SourceSlot;
    struct ExternalNode;
    struct DetachedBinding;
    struct ControlRequest;

    explicit Engine(Options options);
    ~Engine() override;

    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // False for no bus or more than 32; the media clock then still runs on
    // the silent device until stop(). True when already running.
    bool start(const EngineConfig &config);
    void stop();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    // Control work. runOnControl waits for the answer at most the control
    // time-out; a request still queued then is cancelled and never runs.
    bool runOnControl(std::function<bool()> fn);
    void postToControl(std::function<void()> fn);

    // Transport commands (never lost) and bus settings (dropped and counted
    // when the ring is full). The ring has one producer: the facade's thread.
    void play(std::uint32_t source, double fadeMs, std::int64_t atNs = kNoSchedule);
    void stopSource(std::uint32_t source, double fadeMs, std::int64_t atNs = kNoSchedule);
    void pauseSource(std::uint32_t source, double fadeMs, std::int64_t atNs = kNoSchedule);
    void seek(std::uint32_t source, std::int64_t positionNs);
    void playFrom(std::uint32_t source, std::int64_t positionNs);
    void continueSource(std::uint32_t source);
    void postCommand(const EngineCommand &command);

    void setBusMasterGain(int bus, float gain);
    void setBusEqBandGain(int bus, int band, double dB);
    void setBusEqEnabled(int bus, bool on);
    void setBusMonoSumming(int bus, bool on);

    // The facade's poll (one reader thread).
    bool nextEvent(EngineEvent &event);
    std::vector<BusChannelLevel> takeBusLevels();

    std::int64_t xrunCount() const;
    std::int64_t underrunFrames() const;
    std::uint64_t lateScheduledStartCount() const;
    std::uint64_t droppedCommands() const;
    std::uint64_t droppedEvents() const;

    // The media clock; lives as long as the engine.
    clk::ClockService &clock() { return *m_clock; }
    void setClockReferencePolicy(const clk::ReferencePolicy &policy);
    std::string clockReferenceDeviceId() const;
    bool clockReferenceDeviceIs(std::string_view id) const;

    clk::SyncStats deviceStats(std::string_view id) const;
    int busIndexOf(std::string_view id) const;
    int configuredDeviceIndexFor(std::string_view id) const;
    int busCount() const { return m_busCount.load(std::memory_order_acquire); }
    bool isLoaded(std::uint32_t handle) const;

    // AudioEndpointSource.
    bool renderEndpoint(EndpointHandle handle, clk::MediaSpan span, float *out, int frames) override;
    int endpointChannels(EndpointHandle handle) override;

    // AudioEndpointHost. Endpoints created while running come with the
    // output legs; until then these refuse.
    AudioEndpointRef createAudioEndpoint(std::string_view id, int channels, int sampleRate) override;
    void destroyAudioEndpoint(std::string_view id) override;
    void setEndpointTransportAttached(std::string_view id, bool attached) override;
    void setOutputLeadNs(std::string_view id, std::int64_t leadNs) override;
    AudioEndpointSource &endpointSource() override { return *this; }

private:
    friend class EngineTestAccess;

    // Engine.cpp: start and stop.
    bool startSilentFallback();
    void stopSilentFallback();
    void resetTables(const EngineConfig &config);
    void routeConfiguredDevices();
    void openConfiguredDevices();
    void chooseInitialReference();
    void failDevice(DeviceNode &node);
    bool startThreads();
    void closeAllNodes();
    void releaseSlot(SourceSlot &slot);
    void releaseExternalNode(ExternalNode &node);
    void republishCounters();

    // EngineControl.cpp: control thread, commands and events.
    void controlLoop();
    void drainCommands();
    void applyCommand(const EngineCommand &command);
    void applySourceCommand(SourceSlot &slot, const EngineCommand &command);
    void drainControlQueue();
    void housekeeping();
    void raiseEvent(EngineEvent::Kind kind, std::uint32_t source, int value, std::string_view text);
    void wakeControl();
    bool onControlThread() const;
    void checkCommandProducer();
    void completeAbandonedRequests();
    SourceSlot *loadedSlot(std::uint32_t handle) const;

    // EngineDevices.cpp: device nodes and bus routes.
    void buildSilentDevice(std::size_t index);
    bool openDevice(DeviceNode &node);
    bool buildNodeMixer(DeviceNode &node, int inputs, int channels);
    int endpointMixerChannels(const DeviceNode &node, int channels) const;
    void closeDevice(DeviceNode &node);
    void shutDownDevice(DeviceNode &node);
    void setStatus(DeviceNode &node, int status);
    void unrouteBusesOf(int device);
    void homeBusToSilent(int bus, std::int64_t leadNs);
    void refreshSilentBusFlag();
    void parkEndpointBuses(DeviceNode &node);
    void closeEndpointGateAndDrain(DeviceNode &node, bool countIt);
    int claimSpareNodeSlot(const std::string &id, bool virtualEndpoint);
    void applyBusSettings(BusMixer &mixer, int input, const BusNode &bus);
    BusNode *busNodeFor(int bus);
    DeviceNode *nodeAt(int index) const;
    DeviceNode *silentNode() const;
    int sampleRateForBus(int bus) const;
    struct MixerSlot
    {
        BusMixer *mixer;
        int slot;
        int device;
    };
    std::vector<MixerSlot> mixersForBus(int bus) const;
    void releaseBusRouteFromDevice(int bus, int device);
    void releaseBusRoutesFromDevice(int bus, int device, const std::vector<int> &pairs);
    void releaseAllBusRoutes(int bus);
    void dropSilentRoute(int bus);
    void unparkBusFromNode(int bus, int node);
    void retargetBindingPair(int bus, int device, int fromPair, int toPair);
    bool mustDetachForReopen(const TapBinding &binding, int device) const;
    std::vector<DetachedBinding> detachBindingsOfBuses(const std::vector<int> &buses, int device);
    void detachExternalTapsOfBuses(const std::vector<int> &buses, int device);
    void reattachBindings(std::vector<DetachedBinding> &records);
    void reattachExternalTapsOfBuses(const std::vector<int> &buses);
    bool reopenDeviceWithBuses(DeviceNode &node, const std::vector<int> &buses);
    bool addBusRoutesToNode(DeviceNode &node, int bus, const std::vector<int> &pairs);
    bool openBinding(SourceSlot &slot, TapBinding &binding, std::int64_t startNs);
    void closeBinding(TapBinding &binding);
    const BusRoute *rebindToRoute(TapBinding &binding);
    void refreshPrimaryDevice();
    bool applyClockReferencePolicy(const clk::ReferencePolicy &policy);
    void reconcileDevices();

    // EngineRender.cpp: device rendering and the pacer.
    struct PacerState
    {
        int blockFrames = 256;
        std::int64_t periodNs = 0;
        std::int64_t deadlineNs = 0;
        std::int64_t generation = 0;
    };
    void renderDeviceCallback(DeviceNode &node, float *out, int frames);
    void renderNode(DeviceNode &node, float *out, int frames);
    void pacerLoop();
    PacerState beginPacer() const;
    // One pass: pump, catch up, then sleep until the next block is due.
    void pacerCycle(PacerState &state);

    // EngineBuses.cpp: bus settings and levels.
    void applyBusCommand(const EngineCommand &command);
    void publishBusLevels();
    void resetBusLevels();

    Options m_options;
    AudioEndpoints *m_endpoints;
    BackendFactory m_backendFactory;
    const clk::WallClock *m_wallClock;

    std::unique_ptr<clk::ClockService> m_clock;
    std::unique_ptr<workpool::DecodePool> m_decodePool;

    std::array<std::unique_ptr<SourceSlot>, kSourceSlotCount> m_slots;
    std::vector<std::unique_ptr<ExternalNode>> m_externalNodes;

    mutable std::mutex m_busTableMutex;
    std::vector<BusNode> m_buses;
    std::atomic<int> m_busCount{0};

    std::vector<std::unique_ptr<DeviceNode>> m_deviceNodes;
    int m_silentIndex = -1;
    std::atomic<int> m_configuredDeviceCount{0};
    std::atomic<int> m_primaryIndex{-1};
    std::atomic<bool> m_silentInUse{false};
    std::atomic<NullDeviceBackend *> m_silentBackend{nullptr};

    std::thread m_pacerThread;
    std::atomic<bool> m_pacerStop{false};
    std::atomic<std::uint64_t> m_pacerCycles{0};
    std::atomic<std::int64_t> m_pacerDeadlineNs{0};

    RecordRing<EngineCommand, 256> m_commandQueue;
    std::atomic<std::uint64_t> m_droppedCommands{0};
    // Commands that met a full ring or arrived while earlier ones wait here,
    // applied after the ring in the order they came.
    std::deque<EngineCommand> m_commandOverflow;
    std::atomic<bool> m_overflowPending{false};
    std::atomic<std::thread::id> m_commandProducer{};

    RecordRing<EngineEvent, 128> m_eventQueue;
    std::atomic<std::uint64_t> m_droppedEvents{0};

    std::unique_ptr<BusLevelExchange> m_levels;

    std::mutex m_controlMutex;
    std::condition_variable m_controlWake;
    std::deque<std::shared_ptr<ControlRequest>> m_controlRequests;
    std::deque<std::function<void()>> m_controlPosts;
    std::thread m_controlThread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    // The pacer runs on the silent device although start() failed.
    bool m_silentFallback = false;

    std::atomic<std::int64_t> m_xrunTotal{0};
    std::atomic<std::int64_t> m_underrunTotal{0};
    std::atomic<std::uint64_t> m_lateScheduled{0};
};

} // namespace audioengine
