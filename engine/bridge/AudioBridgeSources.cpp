// The source operations of the audio facade: loading, transport and source
// settings, and the state machine they drive.
#include "engine/bridge/AudioBridge.h"

#include "engine/audioengine/Decibels.h"
#include "engine/bridge/AudioBridgeLogging.h"
#include "engine/bridge/EngineCues.h"
#include "engine/bridge/LocalPath.h"
#include "engine/bridge/Utf8Texts.h"
#include "engine/clk/ClockService.h"

namespace engine {

namespace {

using ctl::SourceState;
using ctl::SourceTrigger;

// One frame at 44.1 kHz, rounded up: the loop end of a whole-clip loop sits
// this far before the end so that the loop never asks for a frame past it.
constexpr std::int64_t kOneFrameNs = 22'676;
constexpr int kDefaultPauseFadeMs = 120;

std::int64_t engineTime(std::int64_t atNs)
{
    return atNs > 0 ? atNs : audioengine::kNoSchedule;
}

} // namespace

bool AudioBridge::applyTrigger(const QString &id, SourceTrigger trigger)
{
    const std::optional<ctl::SourceStateMachine::Change> change = m_states.apply(id.toStdString(), trigger);
    if (!change || change->first == change->second)
        return false;
    emit sourceStateChanged(id, change->first, change->second);
    return true;
}

bool AudioBridge::canApply(const QString &id, SourceTrigger trigger) const
{
    return m_states.canApply(id.toStdString(), trigger);
}

SourceState AudioBridge::sourceState(const QString &id) const
{
    assertOwnThread();
    return m_states.state(id.toStdString());
}

QList<QString> AudioBridge::loadedSourceIds() const
{
    assertOwnThread();
    QList<QString> ids;
    for (const std::string &id : m_states.ids())
        ids.append(QString::fromStdString(id));
    return ids;
}

std::uint32_t AudioBridge::handleOrZero(const QString &id) const
{
    return m_handles.value(id, audioengine::kInvalidSource);
}

void AudioBridge::forgetSourceRecords(const QString &id)
{
    m_publishedTicks.remove(id);
    m_stopFadeDeadlines.remove(id);
    m_scheduledStops.remove(id);
    m_knownDurations.remove(id);
    m_playbacks.remove(id);
    m_cues.remove(id);
    m_wholeClipLoops.remove(id);
    m_tempos.remove(id);
}

void AudioBridge::releaseEngineSource(const QString &id)
{
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return;
    m_engine->unloadSource(handle);
    discardEventsFor(handle);
    // The old source's last spans still belong to this id.
    drainPresentedSpans();
    m_handles.remove(id);
}

void AudioBridge::emitDecodeFault(const QString &id, const QString &message)
{
    EngineFault fault;
    fault.component = id;
    fault.kind = EngineFault::Decode;
    fault.warning = false;
    fault.message = message;
    emit faultOccurred(fault);
}

std::optional<audioengine::SourceLoadRequest> AudioBridge::buildLoadRequest(const QString &id, const QString &uri,
                                                                            const QList<QString> &busIds,
                                                                            double gainDb,
                                                                            const SourcePlayback &playback)
{
    const QString path = toLocalPath(uri);
    if (path.isEmpty()) {
        qCWarning(lcAudioBridge) << "AudioBridge::loadSource: cannot resolve" << uri << "to a local path for" << id;
        applyTrigger(id, SourceTrigger::LoadFail);
        emitDecodeFault(id, QStringLiteral("cannot resolve %1 to a local path").arg(uri));
        return std::nullopt;
    }
    audioengine::SourceLoadRequest request;
    request.path = path.toStdString();
    request.busIds = toUtf8List(busIds);
    request.durationNs = 0;
    request.trimGain = static_cast<float>(audioengine::dbToLinear(gainDb));
    request.tempoPercent = 100;
    request.cues.clear();
    request.playCount = playback.loopCount;
    request.wholeClipLoop = playback.loopCount != 1;
    request.live = 0;
    return request;
}

void AudioBridge::warnUnknownBuses(const QString &id, const QList<QString> &requested) const
{
    QList<QString> unknown;
    for (const QString &busId : requested) {
        if (!knowsBus(busId))
            unknown.append(busId);
    }
    if (unknown.isEmpty())
        return;
    qCWarning(lcAudioBridge) << "AudioBridge::loadSource:" << id << "names bus(es)" << unknown
                             << "this configuration lacks; the bridge has" << busIds() << "- skipped";
}

bool AudioBridge::loadSource(const QString &id, const QString &uri, const QList<QString> &busIds, double gainDb,
                             const SourcePlayback &playback)
{
    assertOwnThread();
    const std::string key = id.toStdString();
    const SourceState current = m_states.state(key);
    if (!ctl::nextState(current, SourceTrigger::Load)) {
        qCWarning(lcAudioBridge) << "AudioBridge::loadSource: load is not legal for" << id << "in"
                                 << ctl::toString(current);
        return false;
    }
    m_states.add(key);
    releaseEngineSource(id);
    forgetSourceRecords(id);
    applyTrigger(id, SourceTrigger::Load);

    const std::optional<audioengine::SourceLoadRequest> request =
        buildLoadRequest(id, uri, busIds, gainDb, playback);
    if (!request)
        return false;
    warnUnknownBuses(id, busIds);

    const std::uint32_t handle = m_engine->loadSource(*request);
    if (handle == audioengine::kInvalidSource) {
        applyTrigger(id, SourceTrigger::LoadFail);
        emitDecodeFault(id, QStringLiteral("failed to load %1").arg(uri));
        return false;
    }
    m_handles.insert(id, handle);
    applyTrigger(id, SourceTrigger::LoadOk);
    m_playbacks.insert(id, playback);
    if (playback.loopCount != 1)
        applyWholeClipLoop(id, handle);
    return true;
}

bool AudioBridge::reloadSource(const QString &id, const QString &uri, double gainDb)
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource || !canApply(id, SourceTrigger::Load))
        return false;
    applyTrigger(id, SourceTrigger::Load);

    // Fields left at their defaults keep what the source had: its buses,
    // cues, tempo and loop settings, and its gain when this one is unity.
    const std::optional<audioengine::SourceLoadRequest> request =
        buildLoadRequest(id, uri, {}, gainDb, SourcePlayback{});
    if (!request)
        return false;
    if (!m_engine->reloadSource(handle, *request)) {
        applyTrigger(id, SourceTrigger::LoadFail);
        emitDecodeFault(id, QStringLiteral("failed to reload %1").arg(uri));
        return false;
    }
    discardEventsFor(handle);
    m_publishedTicks.remove(id);
    m_stopFadeDeadlines.remove(id);
    m_scheduledStops.remove(id);
    m_knownDurations.remove(id);
    applyTrigger(id, SourceTrigger::LoadOk);
    m_wholeClipLoops.remove(id);
    if (m_playbacks.value(id).loopCount != 1)
        applyWholeClipLoop(id, handle);
    return true;
}

void AudioBridge::applyWholeClipLoop(const QString &id, std::uint32_t handle)
{
    const std::int64_t durationNs = m_engine->durationNs(handle);
    if (durationNs <= 0) {
        qCWarning(lcAudioBridge) << "AudioBridge::loadSource: wholeClipLoop on" << id
                                 << "with no usable duration; it will play once";
        return;
    }
    if (durationNs <= kOneFrameNs) {
        qCWarning(lcAudioBridge) << "AudioBridge::loadSource: wholeClipLoop on" << id
                                 << "is shorter than one frame; it will play once";
        return;
    }
    std::vector<timeline::CuePoint> cues{{timeline::CuePoint::kLoopStart, 0},
                                         {timeline::CuePoint::kLoopEnd, durationNs - kOneFrameNs}};
    m_cues.insert(id, cues);
    m_wholeClipLoops.insert(id);
    m_engine->setCues(handle, std::move(cues), durationNs);
}

void AudioBridge::unloadSource(const QString &id)
{
    assertOwnThread();
    releaseEngineSource(id);
    forgetSourceRecords(id);
    const std::optional<SourceState> old = m_states.remove(id.toStdString());
    if (old)
        emit sourceStateChanged(id, *old, SourceState::Empty);
}

bool AudioBridge::play(const QString &id, int fadeMs, std::int64_t atNs)
{
    assertOwnThread();
    if (m_externalSources.contains(id)) {
        m_engine->playExternal(id.toStdString(), fadeMs, engineTime(atNs));
        return true;
    }
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return false;
    const SourceState state = sourceState(id);
    if (state == SourceState::Playing)
        return true;
    const SourceTrigger trigger = state == SourceState::Paused ? SourceTrigger::Resume : SourceTrigger::Play;
    if (!canApply(id, trigger))
        return false;
    m_engine->play(handle, fadeMs, engineTime(atNs));
    m_stopFadeDeadlines.remove(id);
    m_scheduledStops.remove(id);
    return applyTrigger(id, trigger);
}

bool AudioBridge::pause(const QString &id, int fadeMs, std::int64_t atNs)
{
    assertOwnThread();
    if (fadeMs < 0)
        fadeMs = kDefaultPauseFadeMs;
    if (m_externalSources.contains(id)) {
        m_engine->stopExternal(id.toStdString(), fadeMs, engineTime(atNs));
        return true;
    }
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource || !canApply(id, SourceTrigger::Pause))
        return false;
    m_engine->pauseSource(handle, fadeMs, engineTime(atNs));
    return applyTrigger(id, SourceTrigger::Pause);
}

void AudioBridge::recordScheduledStop(const QString &id, std::int64_t atNs, std::int64_t mediaNowNs)
{
    if (atNs > 0 && atNs > mediaNowNs)
        m_scheduledStops.insert(id, atNs);
    else
        m_scheduledStops.remove(id);
}

std::int64_t AudioBridge::stopFadeDeadlineMs(int fadeMs, std::int64_t atNs, std::int64_t mediaNowNs) const
{
    const std::int64_t waitMs = atNs > 0 && atNs > mediaNowNs ? (atNs - mediaNowNs) / 1'000'000 : 0;
    return monotonicNowMs() + fadeMs + waitMs;
}

void AudioBridge::stop(const QString &id, int fadeMs, std::int64_t atNs)
{
    assertOwnThread();
    if (m_externalSources.contains(id)) {
        m_engine->stopExternal(id.toStdString(), fadeMs, engineTime(atNs));
        return;
    }
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return;
    const SourceState state = sourceState(id);
    const SourceTrigger trigger =
        fadeMs >= 1 && state == SourceState::Playing ? SourceTrigger::StopFade : SourceTrigger::Stop;
    const std::int64_t mediaNowNs = m_engine->clock().mediaNowNs();

    if (canApply(id, trigger)) {
        const bool fading = trigger == SourceTrigger::StopFade;
        m_engine->stopSource(handle, fading ? fadeMs : 0, engineTime(atNs));
        recordScheduledStop(id, atNs, mediaNowNs);
        if (fading)
            m_stopFadeDeadlines.insert(id, stopFadeDeadlineMs(fadeMs, atNs, mediaNowNs));
        else
            m_stopFadeDeadlines.remove(id);
        applyTrigger(id, trigger);
        return;
    }

    // A stop the state already reflects (a second stop during the fade, or a
    // stop of a source whose stop is still to come) may only bring it
    // forward; a later time would let the earlier stop happen anyway.
    const auto scheduled = m_scheduledStops.constFind(id);
    if (scheduled == m_scheduledStops.cend() || *scheduled <= mediaNowNs)
        return;
    if (atNs > 0 && atNs >= *scheduled)
        return;
    const bool stopping = state == SourceState::Stopping;
    m_engine->stopSource(handle, stopping ? fadeMs : 0, engineTime(atNs));
    recordScheduledStop(id, atNs, mediaNowNs);
    if (stopping)
        m_stopFadeDeadlines.insert(id, stopFadeDeadlineMs(fadeMs, atNs, mediaNowNs));
}

bool AudioBridge::seek(const QString &id, std::int64_t positionNs)
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return false;
    const SourceState state = sourceState(id);
    if (state != SourceState::Playing && state != SourceState::Paused)
        return false;
    m_engine->seek(handle, positionNs);
    return true;
}

bool AudioBridge::playFrom(const QString &id, std::int64_t positionNs)
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return false;
    const SourceState state = sourceState(id);
    if (state == SourceState::Playing) {
        m_engine->playFrom(handle, positionNs);
        return true;
    }
    const SourceTrigger trigger = state == SourceState::Paused ? SourceTrigger::Resume : SourceTrigger::Play;
    if (!canApply(id, trigger))
        return false;
    m_engine->playFrom(handle, positionNs);
    m_stopFadeDeadlines.remove(id);
    m_scheduledStops.remove(id);
    return applyTrigger(id, trigger);
}

bool AudioBridge::continueSource(const QString &id)
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource || sourceState(id) != SourceState::Playing)
        return false;
    m_engine->continueSource(handle);
    return true;
}

void AudioBridge::setCues(const QString &id, const QList<CueMarker> &markers)
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return;
    std::vector<timeline::CuePoint> cues = toEngineCues(markers);
    m_cues.insert(id, cues);
    m_wholeClipLoops.remove(id);
    m_engine->setCues(handle, std::move(cues), m_knownDurations.value(id, 0));
}

void AudioBridge::setKnownDuration(const QString &id, std::int64_t durationNs)
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return;
    m_knownDurations.insert(id, durationNs);
    m_engine->setKnownDuration(handle, durationNs);
}

void AudioBridge::setTempoPercent(const QString &id, std::int32_t percent)
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource || percent == m_tempos.value(id, 100))
        return;
    m_tempos.insert(id, percent);
    m_engine->setTempoPercent(handle, percent);
}

bool AudioBridge::routeSource(const QString &id, const QList<QString> &busIds)
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return false;
    return m_engine->routeSource(handle, toUtf8List(busIds));
}

} // namespace engine
