// The 30 ms poll: what the engine left in its queues and snapshots becomes
// signals and source state changes on the facade's thread.
#include "engine/bridge/AudioBridge.h"

#include "engine/audioengine/BusChannelLevel.h"
#include "engine/audioengine/Decibels.h"
#include "engine/bridge/AudioBridgeLogging.h"

namespace engine {

namespace {

using Kind = audioengine::EngineEvent::Kind;

// Bus levels go out on every third poll, about 11 times a second.
constexpr std::int32_t kPollsPerLevelEmission = 3;

EngineFault deviceFault(QString component, QString message, bool warning)
{
    EngineFault fault;
    fault.component = std::move(component);
    fault.kind = EngineFault::Device;
    fault.warning = warning;
    fault.message = std::move(message);
    return fault;
}

} // namespace

void AudioBridge::pollPositions()
{
    assertOwnThread();
    const QList<QString> ids = m_handles.keys();
    for (const QString &id : ids) {
        const audioengine::SourcePlayhead playhead = m_engine->playhead(m_handles.value(id));
        if (!playhead.valid)
            continue;
        if (playhead.positionNs >= 0)
            emit sourcePositionUpdated(id, playhead.positionNs / 1'000'000);
        PublishedTick &tick = m_publishedTicks[id];
        const auto iteration = static_cast<std::uint32_t>(playhead.loopIteration);
        // The in-loop flag alone is not news: it changes with the section.
        if (tick.valid && tick.iteration == iteration && tick.sectionIndex == playhead.section)
            continue;
        tick.iteration = iteration;
        tick.sectionIndex = playhead.section;
        tick.inLoop = playhead.inLoopSection;
        tick.valid = true;
        emit sourceLoopStateUpdated(id, static_cast<int>(iteration), playhead.inLoopSection);
    }
    drainPresentedSpans();
    drainEngineEvents();
    completeFinishedStopFades();
    if (m_pollCount++ >= kPollsPerLevelEmission - 1) {
        m_pollCount = 0;
        emitBusLevels();
    }
}

QString AudioBridge::sourceIdFor(std::uint32_t handle) const
{
    assertOwnThread();
    for (auto it = m_handles.cbegin(); it != m_handles.cend(); ++it) {
        if (it.value() == handle)
            return it.key();
    }
    return {};
}

void AudioBridge::drainPresentedSpans()
{
    assertOwnThread();
    audioengine::SourceSpanRecord record;
    while (m_engine->nextPresentedSpan(record)) {
        // A source unloaded meanwhile has nobody left to prove play for.
        const QString id = sourceIdFor(record.source);
        if (!id.isEmpty())
            emit sourceSpanPresented(id, record.span);
    }
    const auto dropped = static_cast<std::int64_t>(m_engine->droppedPresentedSpans());
    if (dropped > m_reportedDroppedSpans) {
        qCWarning(lcAudioBridge).nospace()
            << "AudioBridge: presented-span queue full, " << dropped - m_reportedDroppedSpans << " spans lost ( "
            << dropped << " in total); proof of play is incomplete";
    }
    m_reportedDroppedSpans = dropped;
}

void AudioBridge::drainEngineEvents()
{
    assertOwnThread();
    while (!m_parkedEvents.empty()) {
        const audioengine::EngineEvent event = m_parkedEvents.front();
        m_parkedEvents.pop_front();
        dispatchEngineEvent(event);
    }
    audioengine::EngineEvent event;
    while (m_engine->nextEvent(event))
        dispatchEngineEvent(event);
}

QString AudioBridge::routingDeviceIdAt(std::int32_t index) const
{
    if (index < 0 || index >= m_routing.devices.size())
        return {};
    return m_routing.devices.at(index).id;
}

void AudioBridge::dispatchEngineEvent(const audioengine::EngineEvent &event)
{
    assertOwnThread();
    const std::string_view textView = event.textView();
    const QString text = QString::fromUtf8(textView.data(), static_cast<qsizetype>(textView.size()));
    switch (event.kind) {
    case Kind::SourceFinished: {
        // The last span comes before the state change it explains.
        drainPresentedSpans();
        const QString id = sourceIdFor(event.source);
        if (!id.isEmpty())
            applyTrigger(id, ctl::SourceTrigger::EndReached);
        break;
    }
    case Kind::DecodeFailed: {
        const QString id = sourceIdFor(event.source);
        if (id.isEmpty())
            break;
        applyTrigger(id, ctl::SourceTrigger::ErrorOccurred);
        emitDecodeFault(id, text);
        break;
    }
    case Kind::DeviceOpenFailed:
        emit faultOccurred(deviceFault(text, QStringLiteral("audio device could not be opened"), false));
        break;
    case Kind::DeviceLost:
        emit faultOccurred(deviceFault(text, QStringLiteral("audio device was removed"), false));
        break;
    case Kind::BusFallback: {
        EngineFault fault = deviceFault(text, QStringLiteral("audio moved to a fallback device"), true);
        fault.recoveredOnto = routingDeviceIdAt(event.value);
        emit faultOccurred(fault);
        break;
    }
    case Kind::ExternalRateChanged:
        emit faultOccurred(deviceFault(
            text,
            QStringLiteral("this source's output device changed sample rate; its audio is muted until it is "
                           "re-registered"),
            true));
        break;
    case Kind::LiveLeadIgnored: {
        EngineFault fault;
        const QString device = routingDeviceIdAt(event.value);
        const bool known = event.value >= 0 && event.value < m_routing.devices.size();
        fault.component = known ? device : text;
        fault.kind = EngineFault::Generic;
        fault.warning = true;
        fault.message =
            QStringLiteral("a live source has no future to seek into; this destination's lead is ignored");
        emit faultOccurred(fault);
        break;
    }
    default:
        // Kinds this facade does not know carry nothing for it.
        break;
    }
}

void AudioBridge::discardEventsFor(std::uint32_t handle)
{
    assertOwnThread();
    std::erase_if(m_parkedEvents, [handle](const audioengine::EngineEvent &event) { return event.source == handle; });
    // Another source's events wait for the next drain, in the order raised.
    audioengine::EngineEvent event;
    while (m_engine->nextEvent(event)) {
        if (event.source != handle)
            m_parkedEvents.push_back(event);
    }
}

void AudioBridge::completeFinishedStopFades()
{
    assertOwnThread();
    if (m_stopFadeDeadlines.isEmpty())
        return;
    const std::int64_t nowMs = monotonicNowMs();
    QList<QString> finished;
    for (auto it = m_stopFadeDeadlines.begin(); it != m_stopFadeDeadlines.end();) {
        if (sourceState(it.key()) != ctl::SourceState::Stopping) {
            it = m_stopFadeDeadlines.erase(it);
        } else if (nowMs < it.value()) {
            ++it;
        } else {
            finished.append(it.key());
            it = m_stopFadeDeadlines.erase(it);
        }
    }
    for (const QString &id : finished)
        applyTrigger(id, ctl::SourceTrigger::StopComplete);
}

void AudioBridge::emitBusLevels()
{
    assertOwnThread();
    const std::vector<audioengine::BusChannelLevel> levels = m_engine->takeBusLevels();
    for (qsizetype index = 0; index < m_routing.buses.size(); ++index) {
        // A copy: a receiver may add or remove buses while it is told.
        const QString busId = m_routing.buses.at(index).id;
        if (busId.isEmpty())
            continue;
        const auto first = static_cast<std::size_t>(index) * 2;
        if (levels.size() < first + 2)
            break;
        const audioengine::BusChannelLevel &left = levels[first];
        const audioengine::BusChannelLevel &right = levels[first + 1];
        emit busLevelChanged(busId, {audioengine::linearToDb(left.rms), audioengine::linearToDb(right.rms)},
                             {audioengine::linearToDb(left.peak), audioengine::linearToDb(right.peak)});
    }
}

} // namespace engine
