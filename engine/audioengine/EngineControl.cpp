#include "engine/audioengine/Engine.h"

#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/ControlRequest.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/logging/Log.h"
#include "engine/rt/RtGuard.h"

#include <cassert>
#include <chrono>
#include <utility>

namespace audioengine {

namespace {
constexpr auto kControlWait = std::chrono::milliseconds(5);

// The engine whose control thread the current thread is.
thread_local const Engine *t_controlEngine = nullptr;
} // namespace

bool Engine::onControlThread() const
{
    return t_controlEngine == this;
}

// --- control requests and posts -------------------------------------------------

bool Engine::runOnControl(std::function<bool()> fn)
{
    if (!fn)
        return false;
    if (onControlThread())
        return fn();
    rt::assertNotInRtSection("Engine::runOnControl");

    auto request = std::make_shared<ControlRequest>();
    request->fn = std::move(fn);
    {
        std::lock_guard lock(m_controlMutex);
        if (m_stopping.load(std::memory_order_acquire) || !m_running.load(std::memory_order_acquire))
            return false;
        m_controlRequests.push_back(request);
    }
    m_controlWake.notify_all();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.controlTimeoutMs);
    std::unique_lock wait(request->mutex);
    if (request->doneWake.wait_until(wait, deadline, [&] { return request->done; }))
        return request->result;
    wait.unlock();

    // Too late: a request still waiting in the queue must never run, since
    // its function may refer to what the caller is about to give up.
    if (request->cancel()) {
        logging::logf(logging::Level::Warning, "audio", "control request timed out after %lld ms; cancelled",
                      static_cast<long long>(m_options.controlTimeoutMs));
        return false;
    }
    // Already running: wait for it, since it may use the caller's state,
    // and report what it did.
    wait.lock();
    request->doneWake.wait(wait, [&] { return request->done; });
    return request->result;
}

void Engine::postToControl(std::function<void()> fn)
{
    if (!fn)
        return;
    if (onControlThread()) {
        fn();
        return;
    }
    {
        std::lock_guard lock(m_controlMutex);
        if (m_stopping.load(std::memory_order_acquire) || !m_running.load(std::memory_order_acquire))
            return;
        m_controlPosts.push_back(std::move(fn));
    }
    m_controlWake.notify_all();
}

void Engine::wakeControl()
{
    m_controlWake.notify_all();
}

void Engine::drainControlQueue()
{
    std::deque<std::shared_ptr<ControlRequest>> requests;
    std::deque<std::function<void()>> posts;
    {
        std::lock_guard lock(m_controlMutex);
        requests.swap(m_controlRequests);
        posts.swap(m_controlPosts);
    }
    for (const auto &request : requests) {
        if (!request->claim())
            continue;
        const bool result = request->fn ? request->fn() : false;
        request->complete(result);
    }
    for (auto &post : posts)
        post();
}

void Engine::completeAbandonedRequests()
{
    std::deque<std::shared_ptr<ControlRequest>> requests;
    {
        std::lock_guard lock(m_controlMutex);
        requests.swap(m_controlRequests);
        m_controlPosts.clear();
    }
    for (const auto &request : requests) {
        if (request->claim())
            request->complete(false);
    }
}

// --- the control loop ------------------------------------------------------------

void Engine::controlLoop()
{
    const Engine *previous = t_controlEngine;
    t_controlEngine = this;
    while (!m_stopping.load(std::memory_order_acquire)) {
        drainCommands();
        drainControlQueue();
        housekeeping();
        publishBusLevels();

        std::unique_lock lock(m_controlMutex);
        m_controlWake.wait_for(lock, kControlWait, [this] {
            return m_stopping.load(std::memory_order_acquire) || !m_controlRequests.empty()
                   || !m_controlPosts.empty() || !m_commandQueue.empty()
                   || m_overflowPending.load(std::memory_order_acquire);
        });
    }
    drainCommands();
    drainControlQueue();
    t_controlEngine = previous;
}

void Engine::housekeeping()
{
    // A lost device is handled by the device reconciliation, one per pass.
    const int configured = m_configuredDeviceCount.load(std::memory_order_acquire);
    for (int i = 0; i < configured && i < static_cast<int>(m_deviceNodes.size()); ++i) {
        const DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (node.open && node.backend && node.backend->deviceLost()) {
            reconcileDevices();
            break;
        }
    }
    housekeepSources();
    republishCounters();
    publishNodeDirectory();
}

// --- commands --------------------------------------------------------------------

void Engine::checkCommandProducer()
{
#ifndef NDEBUG
    // The ring takes one producer: the facade's thread, bound by the first
    // command after each start or stop. A second thread would corrupt it.
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    if (!m_commandProducer.compare_exchange_strong(expected, self, std::memory_order_relaxed))
        assert(expected == self && "engine commands come from one thread only");
#endif
}

void Engine::postCommand(const EngineCommand &command)
{
    checkCommandProducer();
    // Once a command had to wait in the overflow, later ones follow it there
    // so that the control thread still applies them in order.
    if (!m_overflowPending.load(std::memory_order_seq_cst) && m_commandQueue.push(command)) {
        m_controlWake.notify_all();
        return;
    }
    {
        std::lock_guard lock(m_controlMutex);
        if (command.isTransport() || m_overflowPending.load(std::memory_order_seq_cst)) {
            m_commandOverflow.push_back(command);
            m_overflowPending.store(true, std::memory_order_seq_cst);
        } else {
            m_droppedCommands.fetch_add(1, std::memory_order_relaxed);
        }
    }
    m_controlWake.notify_all();
}

void Engine::play(std::uint32_t source, double fadeMs, std::int64_t atNs)
{
    postCommand(EngineCommand::forSource(EngineCommand::Play, source, fadeMs, 0, atNs));
}

void Engine::stopSource(std::uint32_t source, double fadeMs, std::int64_t atNs)
{
    postCommand(EngineCommand::forSource(EngineCommand::Stop, source, fadeMs, 0, atNs));
}

void Engine::pauseSource(std::uint32_t source, double fadeMs, std::int64_t atNs)
{
    postCommand(EngineCommand::forSource(EngineCommand::Pause, source, fadeMs, 0, atNs));
}

void Engine::seek(std::uint32_t source, std::int64_t positionNs)
{
    postCommand(EngineCommand::forSource(EngineCommand::Seek, source, 0.0, positionNs, kNoSchedule));
}

void Engine::playFrom(std::uint32_t source, std::int64_t positionNs)
{
    postCommand(EngineCommand::forSource(EngineCommand::PlayFrom, source, 0.0, positionNs, kNoSchedule));
}

void Engine::continueSource(std::uint32_t source)
{
    postCommand(EngineCommand::forSource(EngineCommand::Continue, source, 0.0, 0, kNoSchedule));
}

void Engine::drainCommands()
{
    EngineCommand command;
    while (m_commandQueue.pop(command))
        applyCommand(command);
    if (!m_overflowPending.load(std::memory_order_seq_cst))
        return;

    std::deque<EngineCommand> overflow;
    std::uint64_t olderThanOverflow = 0;
    {
        std::lock_guard lock(m_controlMutex);
        // Everything in the ring up to here came before the overflow;
        // anything written after the flag clears is newer.
        olderThanOverflow = m_commandQueue.writeCount();
        overflow.swap(m_commandOverflow);
        m_overflowPending.store(false, std::memory_order_seq_cst);
    }
    while (m_commandQueue.popBefore(command, olderThanOverflow))
        applyCommand(command);
    for (const EngineCommand &waiting : overflow)
        applyCommand(waiting);
}

void Engine::applyCommand(const EngineCommand &command)
{
    if (command.isTransport()) {
        if (SourceSlot *slot = loadedSlot(command.source))
            applySourceCommand(*slot, command);
        return;
    }
    applyBusCommand(command);
}

// --- events ----------------------------------------------------------------------

void Engine::raiseEvent(EngineEvent::Kind kind, std::uint32_t source, int value, std::string_view text)
{
    EngineEvent event;
    event.kind = kind;
    event.source = source;
    event.value = value;
    event.setText(text);
    if (!m_eventQueue.push(event))
        m_droppedEvents.fetch_add(1, std::memory_order_relaxed);
}

bool Engine::nextEvent(EngineEvent &event)
{
    return m_eventQueue.pop(event);
}

} // namespace audioengine
