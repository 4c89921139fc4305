#pragma once

#include "engine/audioengine/AudioEndpointHost.h"
#include "engine/audioengine/AudioEndpointSource.h"
#include "engine/audioengine/EngineCommand.h"
#include "engine/audioengine/EngineConfig.h"
#include "engine/audioengine/EngineConstants.h"
#include "engine/audioengine/EngineEvent.h"
#include "engine/audioengine/PlatformBackendFactory.h"
#include "engine/audioengine/RecordRing.h"
#include "engine/audioengine/SourceLoadRequest.h"
#include "engine/audioengine/SourcePlayhead.h"
#include "engine/audioengine/SourceSpanRecord.h"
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
struct AudioEndpoint;
class BusLevelExchange;
class BusMixer;
class SourceLoadTicket;
class SourceTap;
struct PlayheadSample;
struct Ramp;
struct StopFade;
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
    // Never waits for a file that does not answer: a decode worker stuck in
    // one is left behind after 2 s with a warning, and ends on its own.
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

    // Sources (EngineSources.cpp, EnginePlayback.cpp, EnginePlayheads.cpp).
    // Loading waits for the control thread and for the files to open on
    // decode workers, at most the control time-out in all; 0 (false) on
    // failure, on a time-out and while the engine is not running.
    std::uint32_t loadSource(const SourceLoadRequest &request);
    // Gaps in the request (no buses, no cues, default values) keep the
    // source's own. On failure the handle stays loaded and plays nothing.
    bool reloadSource(std::uint32_t handle, const SourceLoadRequest &request);
    void unloadSource(std::uint32_t handle);
    // Playing bindings keep their sections until they are next opened.
    void setCues(std::uint32_t handle, const std::vector<timeline::CuePoint> &cues, std::int64_t durationNs);
    // Posted; returns at once.
    void setKnownDuration(std::uint32_t handle, std::int64_t durationNs);
    void setTempoPercent(std::uint32_t handle, int percent);
    // Moves a source onto these buses with 50 ms fades. False for a handle
    // that is not loaded and for a non-empty list naming no known bus; an
    // empty list silences the source.
    bool routeSource(std::uint32_t handle, const std::vector<std::string> &busIds);
    // -1 while not known or not loaded.
    std::int64_t durationNs(std::uint32_t handle) const;

    // The facade's poll (one reader thread).
    SourcePlayhead playhead(std::uint32_t handle);
    bool nextPresentedSpan(SourceSpanRecord &record);
    std::uint64_t droppedPresentedSpans() const;

    // Device loss and bus route changes (EngineDeviceLoss.cpp, EngineBusRoutes.cpp).
    // One wanted route of a bus: a channel pair of the device with that id.
    struct BusRouteSpec
    {
        std::string deviceId;
        int pair = 0;
    };
    using ChannelMap = std::vector<std::pair<int, std::vector<std::string>>>;

    // Route changes wait for the control thread; all refuse (false, -1)
    // while the engine is not running. Sources on a bus follow it.
    // Exactly these routes; none sends the bus to the silent device. True
    // when every route is in place.
    bool setBusRoutes(std::string_view busId, const std::vector<BusRouteSpec> &routes);
    bool switchBusOutput(std::string_view busId, std::string_view deviceId, int pair);
    // Moves buses between pairs of one open device without reopening it;
    // all or nothing.
    bool setDeviceChannelMap(std::string_view deviceId, const ChannelMap &map);
    // The bus's slot, existing or new; -1 for an empty id or a full table.
    int addBus(std::string_view id);
    // The freed slot; -1 when the id is not in the table.
    int removeBus(std::string_view id);

    // Live sources and endpoints (EngineExternal.cpp, EngineEndpoints.cpp).
    // ExternalSource.h and EndpointSpanStats.h define these.
    struct ExternalSource;
    struct EndpointSpanStats;

    // Live sources whose rings another component writes. Registering waits
    // for the control thread; an empty result is a refusal (also while the
    // engine is not running). A registration under an id in use replaces it;
    // the old rings stay readable for a producer still writing until the id
    // is unregistered. `ringMs` 0 takes the engine's default ring length.
    ExternalSource registerExternalSource(std::string_view id, const std::vector<std::string> &busIds, int channels,
                                          float gain, int ringMs);
    // The producer must have stopped writing into the id's rings.
    void unregisterExternalSource(std::string_view id);
    // Gate changes, posted: `atNs` is a media time, kNoSchedule for now. A
    // negative fade opens over 10 ms and closes at once.
    void playExternal(std::string_view id, double fadeMs, std::int64_t atNs);
    void stopExternal(std::string_view id, double fadeMs, std::int64_t atNs);

    // Moves the lead of one route of a bus to a hardware device; false when
    // the bus has no such route or the engine is not running.
    bool setBusRouteLeadNs(const std::string &busId, const std::string &deviceId, int pair, std::int64_t leadNs);
    // Any thread; zeros for a stale handle.
    EndpointSpanStats endpointSpanStats(EndpointHandle handle) const;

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
    // Node ids for queries from other threads; see m_nodeDirectory.
    void publishNodeDirectory();
    bool ownsTables() const;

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
    // Takes the binding's feeder off the decode workers so the control
    // thread may move it. When a worker stays stuck inside the feeder's call
    // (its file does not answer) the binding is closed instead and the
    // answer is false.
    bool holdFeeder(TapBinding &binding);
    const BusRoute *rebindToRoute(TapBinding &binding);
    void refreshPrimaryDevice();
    bool applyClockReferencePolicy(const clk::ReferencePolicy &policy);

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
    void refreshNodeAnchor(DeviceNode &node);
    void pacerLoop();
    PacerState beginPacer() const;
    // One pass: pump, catch up, then sleep until the next block is due.
    void pacerCycle(PacerState &state);

    // EngineBuses.cpp: bus settings and levels.
    void applyBusCommand(const EngineCommand &command);
    void publishBusLevels();
    void resetBusLevels();

    // Sources.
    // EngineSources.cpp: slots and bindings, on the control thread.
    struct PendingOpen;
    SourceSlot &slotAt(int index);
    SourceSlot *slotOfHandle(std::uint32_t handle) const;
    std::vector<int> resolveBusIds(const std::vector<std::string> &busIds) const;
    std::uint32_t beginLoad(const SourceLoadRequest &request, const std::shared_ptr<SourceLoadTicket> &ticket);
    bool beginReload(std::uint32_t handle, SourceLoadRequest request, const std::shared_ptr<SourceLoadTicket> &ticket);
    bool fillSlotBindings(SourceSlot &slot, const SourceLoadRequest &request);
    bool startOpening(SourceSlot &slot, const std::shared_ptr<SourceLoadTicket> &ticket);
    bool finishLoad(std::uint32_t handle, const std::shared_ptr<SourceLoadTicket> &ticket);
    void abandonLoad(std::uint32_t handle, const std::shared_ptr<SourceLoadTicket> &ticket);
    std::uint32_t awaitLoad(std::uint32_t handle, const std::shared_ptr<SourceLoadTicket> &ticket);
    void dropBindings(SourceSlot &slot);
    void completeSlotLoad(SourceSlot &slot);
    bool prepareBinding(SourceSlot &slot, TapBinding &binding, std::int64_t startNs, PendingOpen &open);
    void armBinding(SourceSlot &slot, TapBinding &binding);
    void restartTapCounters(SourceTap &tap) const;
    void reopenBindings(SourceSlot &slot, std::int64_t startNs);
    void sweepRetiredBindings(SourceSlot &slot);
    void refreshCueIn(SourceSlot &slot);
    bool parkTap(TapBinding &binding);
    bool anyTapActive(const SourceSlot &slot) const;
    TapBinding *referenceBinding(SourceSlot &slot);
    std::int64_t bindingPositionNs(TapBinding &binding);
    std::int64_t audiblePositionNs(SourceSlot &slot);
    std::int64_t sourceLeadNs(const TapBinding &binding) const;
    int sampleRateForBinding(const TapBinding &binding) const;
    BusMixer *mixerForBinding(const TapBinding &binding) const;
    bool applyRoute(SourceSlot &slot, const std::vector<std::string> &busIds);
    void joinRoute(TapBinding &binding, const StopFade &fade);
    // EnginePlayback.cpp: transport, on the control thread.
    void noteSchedule(std::int64_t atNs);
    void applyPendingRewind(SourceSlot &slot, std::uint32_t handle);
    void applyPlay(SourceSlot &slot, double fadeMs, std::int64_t atNs);
    void applyStop(SourceSlot &slot, double fadeMs, bool rewind, std::int64_t atNs);
    bool applySeek(SourceSlot &slot, std::int64_t positionNs);
    bool applyContinue(SourceSlot &slot);
    StopFade stopFadeOf(SourceSlot &slot);
    void restartTap(TapBinding &binding, const Ramp &up, float startGain, std::int64_t atNs);
    void activateWhenFed(TapBinding &binding);
    void resumeFedTaps(SourceSlot &slot);
    void housekeepSources();
    void housekeepSlot(SourceSlot &slot, std::uint32_t handle);
    void reportDecodeFailures();
    // EnginePlayheads.cpp: playheads and presented spans, on the control thread.
    void publishPlayhead(int index);
    void publishPlayheads();
    void writePlayhead(SourceSlot &slot, const SourcePlayhead &record);
    void closeSpans(SourceSlot &slot, std::uint32_t handle, timeline::SpanEnd end);
    bool readSpanSample(TapBinding &binding, PlayheadSample &sample);
    std::int64_t spanAnchorToleranceNs(const TapBinding &binding) const;
    void feedSpans(SourceSlot &slot, std::uint32_t handle, const PlayheadSample &sample);
    void followSpanReference(SourceSlot &slot, std::uint32_t handle, TapBinding &binding);
    void pushSpans(std::uint32_t handle);

    // Device loss and bus route changes.
    // EngineDeviceLoss.cpp: lost devices, fallbacks and returns.
    void reconcileDevices();
    bool deviceIsPresent(const DeviceNode &node, const std::vector<AudioEndpoint> &endpoints) const;
    void handleLostDevice(DeviceNode &node, const std::vector<AudioEndpoint> &endpoints);
    int placeBusOnFallback(int bus, std::string_view fallbackId, const std::vector<AudioEndpoint> &endpoints);
    void returnBusesToDevice(DeviceNode &node);
    // EngineBusRoutes.cpp: route changes and bus slots, on the control thread.
    bool applyBusRoutes(int bus, const std::vector<BusRouteSpec> &routes);
    bool applyDeviceChannelMap(std::string_view deviceId, const ChannelMap &map);
    int applyAddBus(const std::string &id);
    int applyRemoveBus(std::string_view id);
    void moveRoutePair(int bus, int device, int fromPair, int toPair);
    void releaseSpareNodesFrom(int count);
    void reconcileBusBindings(int bus);
    void reconcileExternalTapsOfBus(int bus);

    // Live sources and endpoints.
    // EngineExternal.cpp: live sources, on the control thread.
    ExternalSource registerOnControl(const std::string &id, const std::vector<std::string> &busIds, int channels,
                                     float gain, int ringMs);
    bool releaseExternalSourceById(const std::string &id);
    // Takes the node's taps off and keeps its rings until the id is
    // unregistered: a producer may still be writing into them.
    void retireAllExternalNodes();
    void retireExternalSourceById(const std::string &id);
    void applyExternalGate(ExternalNode &node, float level, double fadeMs, std::int64_t atNs);
    void foldExternalGate(ExternalNode &node);
    void rearmExternalPending(const ExternalNode &node, TapBinding &binding);
    // Attaches a tap reading the node's ring `ring` for the binding.
    bool openExternalBinding(ExternalNode &node, std::size_t ring, float level, float trim);
    void closeExternalBinding(TapBinding &binding);
    // Whether a binding on `device` may read rings written at the node's
    // rate; raises ExternalRateChanged when not.
    bool externalRateFits(const ExternalNode &node, int device);
    float externalFadeStep(int device, double fadeMs) const;
    int externalRingFrames(int sampleRate, int ringMs) const;
    // The media time of the block being rendered, as gates compare it.
    std::int64_t blockPositionNs() const;
    // EngineEndpoints.cpp.
    int endpointNodeFor(std::string_view id) const;
    void unparkEndpointBuses(DeviceNode &node);
    // One pull in chunks the mixer holds, each at its own media time.
    void renderEndpointChunks(DeviceNode &node, float *out, int frames);
    void reseekBinding(TapBinding &binding, std::int64_t leadNs);
    bool applyBusRouteLead(const std::string &busId, const std::string &deviceId, int pair, std::int64_t leadNs);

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
    // The control thread renames nodes (spare slots, reopens) while the
    // facade asks which node a device id names: other threads read the ids
    // from this copy, published by the control thread after every pass.
    struct NodeIdentity
    {
        std::string id;
        std::string endpointId;
        bool operator==(const NodeIdentity &) const = default;
    };
    mutable std::mutex m_nodeDirectoryMutex;
    std::shared_ptr<const std::vector<NodeIdentity>> m_nodeDirectory;
    std::shared_ptr<const std::vector<NodeIdentity>> nodeDirectory() const;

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

    // Sources.
    // The slots as the facade's thread may see them: published once created.
    std::array<std::atomic<SourceSlot *>, kSourceSlotCount> m_slotViews{};
    RecordRing<SourceSpanRecord, 256> m_spanQueue;
    std::atomic<std::uint64_t> m_droppedSpans{0};
    // Reserved once, so collecting spans does not allocate.
    std::vector<timeline::PresentedSpan> m_spanScratch = [] {
        std::vector<timeline::PresentedSpan> spans;
        spans.reserve(16);
        return spans;
    }();

    // Live sources and endpoints.
    // Replaced live sources whose producer may still write into their rings;
    // freed when their id is unregistered, or with the engine.
    std::vector<std::unique_ptr<ExternalNode>> m_retiredExternalNodes;

    std::atomic<std::int64_t> m_xrunTotal{0};
    std::atomic<std::int64_t> m_underrunTotal{0};
    std::atomic<std::uint64_t> m_lateScheduled{0};
};

} // namespace audioengine
