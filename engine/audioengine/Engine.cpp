#include "engine/audioengine/Engine.h"

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/BusLevelExchange.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/ControlRequest.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/ExternalNode.h"
#include "engine/audioengine/NullDeviceBackend.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"
#include "engine/logging/Log.h"
#include "engine/rt/RtGuard.h"
#include "engine/workpool/DecodePool.h"

#include <pthread.h>
#include <algorithm>
#include <system_error>
#include <utility>

namespace audioengine {

namespace {
constexpr const char *kTag = "audio";

Engine::Options withFallbacks(Engine::Options options)
{
    if (options.decodeThreads < 1)
        options.decodeThreads = 3;
    if (options.blockFrames < 1)
        options.blockFrames = 256;
    options.spareDeviceNodes = std::max(0, options.spareDeviceNodes);
    options.spareBusNodes = std::clamp(options.spareBusNodes, 0, kMaxBuses);
    return options;
}
} // namespace

Engine::Engine(Options options)
    : m_options(withFallbacks(std::move(options)))
    , m_endpoints(m_options.endpoints)
    , m_backendFactory(m_options.backendFactory ? m_options.backendFactory : platformBackendFactory())
    , m_wallClock(m_options.wallClock ? m_options.wallClock : &clk::steadyWallClock())
    , m_clock(std::make_unique<clk::ClockService>(kSilentSampleRate, *m_wallClock))
    , m_decodePool(std::make_unique<workpool::DecodePool>(m_options.decodeThreads))
    , m_levels(std::make_unique<BusLevelExchange>())
{
}

Engine::~Engine()
{
    stop();
}

// --- start ------------------------------------------------------------------

bool Engine::start(const EngineConfig &config)
{
    rt::assertNotInRtSection("Engine::start");
    if (m_running.load(std::memory_order_acquire))
        return true;
    // A failed start left the clock running on the silent device; the new
    // configuration takes over from scratch.
    stopSilentFallback();

    const int configuredBuses = static_cast<int>(config.buses.size());
    if (configuredBuses == 0 || configuredBuses > kMaxBuses) {
        logging::logf(logging::Level::Error, kTag, "engine not started: %d buses (1 to %d allowed)",
                      configuredBuses, kMaxBuses);
        // Show timers run on the media clock: keep it advancing even so.
        startSilentFallback();
        return false;
    }

    m_stopping.store(false, std::memory_order_release);
    retireAllExternalNodes();

    resetTables(config);
    routeConfiguredDevices();
    openConfiguredDevices();
    chooseInitialReference();

    const int configured = m_configuredDeviceCount.load(std::memory_order_acquire);
    for (int bus = 0; bus < configuredBuses; ++bus) {
        if (m_buses[static_cast<std::size_t>(bus)].routes.empty())
            homeBusToSilent(bus, 0);
    }
    for (int i = 0; i < configured; ++i) {
        DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (node.kind == DeviceNode::VirtualEndpoint && !node.transportAttached)
            parkEndpointBuses(node);
    }
    refreshSilentBusFlag();
    if (m_primaryIndex.load(std::memory_order_acquire) < 0)
        m_primaryIndex.store(m_silentIndex, std::memory_order_release);

    if (NullDeviceBackend *silent = m_silentBackend.load(std::memory_order_acquire))
        silent->start();
    m_decodePool->start();
    m_pacerCycles.store(0, std::memory_order_relaxed);
    m_pacerStop.store(false, std::memory_order_release);

    publishNodeDirectory();
    if (!startThreads())
        return false;

    if (m_endpoints)
        m_endpoints->setChangedHandler([this] { postToControl([this] { reconcileDevices(); }); });
    return true;
}

void Engine::resetTables(const EngineConfig &config)
{
    const int configuredBuses = static_cast<int>(config.buses.size());
    const int spareBuses = std::min(kMaxBuses - configuredBuses, m_options.spareBusNodes);
    {
        std::lock_guard lock(m_busTableMutex);
        m_buses.assign(static_cast<std::size_t>(configuredBuses + spareBuses), BusNode{});
        for (int i = 0; i < configuredBuses; ++i)
            m_buses[static_cast<std::size_t>(i)].id = config.buses[static_cast<std::size_t>(i)].id;
        m_busCount.store(configuredBuses, std::memory_order_release);
    }
    resetBusLevels();

    const int devices = static_cast<int>(config.devices.size());
    const int nodes = devices + m_options.spareDeviceNodes + 1;
    m_deviceNodes.clear();
    m_deviceNodes.reserve(static_cast<std::size_t>(nodes));
    for (int i = 0; i < nodes; ++i) {
        auto node = std::make_unique<DeviceNode>();
        node->resetConfiguration(i);
        if (i < devices)
            node->configureFrom(config.devices[static_cast<std::size_t>(i)]);
        m_deviceNodes.push_back(std::move(node));
    }
    m_configuredDeviceCount.store(devices, std::memory_order_release);
    m_primaryIndex.store(-1, std::memory_order_release);
    m_silentIndex = nodes - 1;
    buildSilentDevice(static_cast<std::size_t>(m_silentIndex));
}

void Engine::routeConfiguredDevices()
{
    const int configured = m_configuredDeviceCount.load(std::memory_order_acquire);
    for (int i = 0; i < configured; ++i) {
        DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        for (const auto &[pair, busIds] : node.channelMap) {
            for (const std::string &busId : busIds) {
                if (busId.empty())
                    continue;
                const int bus = busIndexOf(busId);
                if (bus < 0)
                    continue;
                auto &routes = m_buses[static_cast<std::size_t>(bus)].routes;
                const bool known = std::any_of(routes.begin(), routes.end(), [&](const BusRoute &route) {
                    return route.device == i && route.pair == pair;
                });
                if (known)
                    continue;
                routes.push_back(BusRoute{i, static_cast<int>(node.buses.size()), pair, node.outputLeadNs});
                node.buses.push_back(bus);
            }
        }
    }
}

void Engine::openConfiguredDevices()
{
    const int configured = m_configuredDeviceCount.load(std::memory_order_acquire);
    for (int i = 0; i < configured; ++i) {
        DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (node.buses.empty() || openDevice(node))
            continue;
        logging::logf(logging::Level::Warning, kTag, "audio device %s could not be opened",
                      node.displayId().c_str());
        unrouteBusesOf(i);
        node.buses.clear();
        raiseEvent(EngineEvent::Kind::DeviceOpenFailed, kInvalidSource, i, node.id);
    }
}

void Engine::chooseInitialReference()
{
    const int configured = m_configuredDeviceCount.load(std::memory_order_acquire);
    int reference = -1;
    for (int i = 0; i < configured && reference < 0; ++i) {
        DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (!node.open || !node.backend || !m_clock->acceptsAsReference(node.endpointId))
            continue;
        m_clock->adoptReference(clk::ReferenceSource::Device, node.sampleRate.load(std::memory_order_relaxed));
        m_primaryIndex.store(i, std::memory_order_release);
        if (node.backend->start()) {
            reference = i;
            continue;
        }
        m_primaryIndex.store(-1, std::memory_order_release);
        failDevice(node);
    }
    if (reference < 0)
        m_clock->adoptReference(clk::ReferenceSource::SteadyClock, kSilentSampleRate);

    for (int i = 0; i < configured; ++i) {
        DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (i == reference || !node.open || !node.backend)
            continue;
        if (!node.backend->start())
            failDevice(node);
    }
}

void Engine::failDevice(DeviceNode &node)
{
    logging::logf(logging::Level::Warning, kTag, "audio device %s could not be started: %s",
                  node.displayId().c_str(), node.backend ? node.backend->lastError().c_str() : "");
    if (node.backend) {
        node.backend->stop();
        node.backend->close();
    }
    node.open = false;
    node.ratioPpb.store(1'000'000'000, std::memory_order_relaxed);
    setStatus(node, DeviceNode::kClosed);
    node.mixer.reset();
    unrouteBusesOf(node.index);
    node.buses.clear();
    raiseEvent(EngineEvent::Kind::DeviceOpenFailed, kInvalidSource, node.index, node.displayId());
}

bool Engine::startThreads()
{
    try {
        m_pacerThread = std::thread([this] {
            pthread_setname_np(pthread_self(), "hvx-audio-pacer");
            pacerLoop();
        });
    } catch (const std::system_error &error) {
        logging::logf(logging::Level::Error, kTag, "could not start the pacer thread: %s", error.what());
        m_decodePool->stop();
        closeAllNodes();
        return false;
    }
    m_running.store(true, std::memory_order_release);
    try {
        m_controlThread = std::thread([this] {
            pthread_setname_np(pthread_self(), "hvx-audio-ctl");
            controlLoop();
        });
    } catch (const std::system_error &error) {
        logging::logf(logging::Level::Error, kTag, "could not start the control thread: %s", error.what());
        m_running.store(false, std::memory_order_release);
        m_pacerStop.store(true, std::memory_order_release);
        m_pacerThread.join();
        m_decodePool->stop();
        closeAllNodes();
        return false;
    }
    return true;
}

// --- the silent fallback of a failed start -----------------------------------

bool Engine::startSilentFallback()
{
    {
        std::lock_guard lock(m_busTableMutex);
        m_buses.clear();
        m_busCount.store(0, std::memory_order_release);
    }
    resetBusLevels();
    m_deviceNodes.clear();
    auto silent = std::make_unique<DeviceNode>();
    silent->resetConfiguration(0);
    m_deviceNodes.push_back(std::move(silent));
    m_configuredDeviceCount.store(0, std::memory_order_release);
    m_silentIndex = 0;
    buildSilentDevice(0);

    NullDeviceBackend *backend = m_silentBackend.load(std::memory_order_acquire);
    if (!backend || !backend->start())
        return false;
    m_clock->adoptReference(clk::ReferenceSource::SteadyClock, kSilentSampleRate);
    m_primaryIndex.store(m_silentIndex, std::memory_order_release);
    m_pacerStop.store(false, std::memory_order_release);
    try {
        m_pacerThread = std::thread([this] {
            pthread_setname_np(pthread_self(), "hvx-audio-pacer");
            pacerLoop();
        });
    } catch (const std::system_error &error) {
        logging::logf(logging::Level::Error, kTag, "could not start the pacer thread: %s", error.what());
        closeAllNodes();
        m_clock->adoptReference(clk::ReferenceSource::None, kSilentSampleRate);
        return false;
    }
    m_silentFallback = true;
    return true;
}

void Engine::stopSilentFallback()
{
    if (!m_silentFallback)
        return;
    m_silentFallback = false;
    m_pacerStop.store(true, std::memory_order_release);
    if (m_pacerThread.joinable())
        m_pacerThread.join();
    closeAllNodes();
    for (auto &node : m_deviceNodes)
        node->mixer.reset();
    m_primaryIndex.store(-1, std::memory_order_release);
    m_clock->adoptReference(clk::ReferenceSource::None, kSilentSampleRate);
}

// --- stop -------------------------------------------------------------------

void Engine::stop()
{
    rt::assertNotInRtSection("Engine::stop");
    if (!m_running.exchange(false, std::memory_order_acq_rel)) {
        stopSilentFallback();
        return;
    }
    {
        std::lock_guard lock(m_controlMutex);
        m_stopping.store(true, std::memory_order_release);
    }
    m_controlWake.notify_all();

    if (m_endpoints)
        m_endpoints->setChangedHandler({});

    m_pacerStop.store(true, std::memory_order_release);
    if (m_pacerThread.joinable())
        m_pacerThread.join();

    // The control thread may be in the middle of reopening a device: let it
    // finish before any backend is stopped under it.
    if (m_controlThread.joinable())
        m_controlThread.join();
    for (auto &node : m_deviceNodes) {
        if (node->backend)
            node->backend->stop();
    }
    m_decodePool->stop();

    completeAbandonedRequests();

    m_commandQueue.discardAll();
    {
        std::lock_guard lock(m_controlMutex);
        m_commandOverflow.clear();
        m_overflowPending.store(false, std::memory_order_seq_cst);
    }
    m_commandProducer.store(std::thread::id{}, std::memory_order_relaxed);
    m_eventQueue.discardAll();

    republishCounters();

    for (auto &slot : m_slots) {
        if (slot && slot->isLoaded())
            releaseSlot(*slot);
    }
    retireAllExternalNodes();

    closeAllNodes();
    for (auto &node : m_deviceNodes) {
        if (node->kind == DeviceNode::VirtualEndpoint)
            closeEndpointGateAndDrain(*node, true);
    }
    for (auto &node : m_deviceNodes)
        node->mixer.reset();

    m_levels->publishZeros();
    m_silentInUse.store(false, std::memory_order_release);
    m_primaryIndex.store(-1, std::memory_order_release);
    m_clock->adoptReference(clk::ReferenceSource::None, kSilentSampleRate);
}

void Engine::closeAllNodes()
{
    for (auto &node : m_deviceNodes) {
        if (node->backend)
            node->backend->close();
        node->open = false;
        node->ratioPpb.store(1'000'000'000, std::memory_order_relaxed);
        setStatus(*node, DeviceNode::kClosed);
    }
}

void Engine::republishCounters()
{
    std::int64_t xruns = 0;
    std::int64_t underruns = 0;
    for (const auto &node : m_deviceNodes) {
        if (node->backend) {
            xruns += node->backend->xrunCount();
            node->lateCallbacks.store(node->backend->callbackOverruns(), std::memory_order_relaxed);
        }
        if (node->mixer)
            underruns += node->mixer->totalUnderrunFrames();
    }
    m_xrunTotal.store(xruns, std::memory_order_release);
    m_underrunTotal.store(underruns, std::memory_order_release);
}

// The control thread's pass, and start and stop on the caller's thread while
// no control thread runs, may read the node tables directly.
bool Engine::ownsTables() const
{
    return onControlThread() || !m_running.load(std::memory_order_acquire);
}

void Engine::publishNodeDirectory()
{
    const std::shared_ptr<const std::vector<NodeIdentity>> current = nodeDirectory();
    bool same = current && current->size() == m_deviceNodes.size();
    for (std::size_t i = 0; same && i < m_deviceNodes.size(); ++i) {
        const NodeIdentity &known = (*current)[i];
        same = known.id == m_deviceNodes[i]->id && known.endpointId == m_deviceNodes[i]->endpointId;
    }
    if (same)
        return;
    auto directory = std::make_shared<std::vector<NodeIdentity>>();
    directory->reserve(m_deviceNodes.size());
    for (const auto &node : m_deviceNodes)
        directory->push_back({node->id, node->endpointId});
    std::lock_guard lock(m_nodeDirectoryMutex);
    m_nodeDirectory = std::move(directory);
}

std::shared_ptr<const std::vector<Engine::NodeIdentity>> Engine::nodeDirectory() const
{
    std::lock_guard lock(m_nodeDirectoryMutex);
    return m_nodeDirectory;
}

// --- counters and queries ---------------------------------------------------

std::int64_t Engine::xrunCount() const
{
    return m_xrunTotal.load(std::memory_order_acquire);
}

std::int64_t Engine::underrunFrames() const
{
    return m_underrunTotal.load(std::memory_order_acquire);
}

std::uint64_t Engine::lateScheduledStartCount() const
{
    return m_lateScheduled.load(std::memory_order_relaxed);
}

std::uint64_t Engine::droppedCommands() const
{
    return m_droppedCommands.load(std::memory_order_relaxed);
}

std::uint64_t Engine::droppedEvents() const
{
    return m_droppedEvents.load(std::memory_order_relaxed);
}

bool Engine::isLoaded(std::uint32_t handle) const
{
    return loadedSlot(handle) != nullptr;
}

Engine::SourceSlot *Engine::loadedSlot(std::uint32_t handle) const
{
    if (handle < 1 || handle > static_cast<std::uint32_t>(kSourceSlotCount))
        return nullptr;
    SourceSlot *slot = m_slots[handle - 1].get();
    return slot && slot->isLoaded() ? slot : nullptr;
}

} // namespace audioengine
