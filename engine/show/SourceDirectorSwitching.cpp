// The director as the switch ledger's outputs: picture switches, the canvas
// selections they imply, audio starts and yields, transport and audio
// queries.
#include "engine/show/SourceDirector.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/video/VideoEngine.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace show {
namespace {

// Audio on air is held without end.
constexpr qint64 kOnAir = std::numeric_limits<qint64>::max();
constexpr qint64 kNsPerMs = 1'000'000;

// Only canvases and their zones change what the video engine selects.
bool isCanvasOutput(const ctl::OutputId &output)
{
    return output.kind == ctl::OutputId::Canvas || output.kind == ctl::OutputId::Zone;
}

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

QString SourceDirector::keyOf(const ctl::OutputId &output)
{
    return text(output.toKey());
}

qint64 SourceDirector::now() const
{
    return m_hooks.nowNs ? m_hooks.nowNs() : 0;
}

bool SourceDirector::isAudioSource(const QString &key) const
{
    const auto source = m_sources.constFind(key);
    return m_audioBridge && source != m_sources.cend() && source->spec.kind == SourceSpec::Audio &&
           source->audioLoaded;
}

bool SourceDirector::isMediaSource(const QString &key) const
{
    const auto source = m_sources.constFind(key);
    return source != m_sources.cend() && source->spec.kind == SourceSpec::Media;
}

void SourceDirector::transitionOutput(const ctl::OutputId &output, const std::string &content,
                                      const ctl::Transition &transition)
{
    const QString claimContent = text(content);
    const QString engineContent = engineContentOf(claimContent);
    m_aliases[keyOf(output)].insert(engineContent, claimContent);
    switchOutput(output, engineContent, transition);
    if (m_videoOutput)
        m_videoOutput->transitionOutput(output, engineContent.toStdString(), transition);
}

void SourceDirector::transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition)
{
    if (transition.retire) {
        // The real output waits for the retired output's renderers; the
        // selection stays as it is.
        if (m_videoOutput)
            m_videoOutput->transitionToIdle(output, transition);
        else if (ctl::VideoOutput::Listener *ledger = listener())
            ledger->outputSwitchedAs(output, std::string(), 0, transition.tag);
        return;
    }
    switchOutput(output, QString(), transition);
    if (m_videoOutput)
        m_videoOutput->transitionToIdle(output, transition);
}

void SourceDirector::switchOutput(const ctl::OutputId &output, const QString &content,
                                  const ctl::Transition &transition)
{
    const QString key = keyOf(output);
    const qint64 startNs = transition.audioAtNs;
    const QString previousTarget = m_pendingTargets.value(key, content);
    const bool hasSelection = m_selection.contains(key);
    const QString current = m_selection.value(key);
    const bool owned = owns(content) || (hasSelection && owns(current));
    const qint64 nowNs = now();
    const auto span = m_pendingSpans.constFind(key);
    const bool unshown = !current.isEmpty() && m_pendingTargets.value(key) == current &&
                         m_pendingTargets.contains(key) && span != m_pendingSpans.cend() && nowNs < span->first;

    m_outputKeys.insert(key, output);
    m_selection.insert(key, content);
    m_pendingTargets.insert(key, content);
    const qint64 spanStart = startNs > 0 ? startNs : nowNs;
    const qint64 spanEnd = transition.video ? spanStart + transition.video->durationNs : spanStart;
    m_pendingSpans.insert(key, {spanStart, spanEnd});

    if (owned && isCanvasOutput(output)) {
        std::optional<QString> dropped;
        if (current != content) {
            if (unshown) {
                dropped = current;
            } else {
                // Also the empty content: the idle picture stays held until
                // the output lets it go.
                m_outgoing[key].insert(current);
                const auto source = m_sources.find(current);
                if (source != m_sources.end())
                    source->wasShown = true;
            }
        }
        select(text(output.canvasId()), content, startNs);
        if (dropped && m_videoEngine && owns(*dropped) && !selected(*dropped) && !pictureInUse(*dropped))
            m_videoEngine->releaseHeldSource(heldSourceOf(output, *dropped));
    }
    if (previousTarget != content)
        retireIfUnused(previousTarget);
}

void SourceDirector::select(const QString &canvasId, const QString &content, qint64 atNs)
{
    // Output keys in order, so the engine sees a stable list.
    QList<QString> keys = m_selection.keys();
    std::sort(keys.begin(), keys.end());
    QList<QString> ids;
    for (const QString &key : std::as_const(keys)) {
        const ctl::OutputId output = m_outputKeys.value(key);
        if (!isCanvasOutput(output) || text(output.canvasId()) != canvasId)
            continue;
        const QString selectedContent = m_selection.value(key);
        const QString id = selectedContent.isEmpty() || m_overlayIds.contains(selectedContent)
                               ? QStringLiteral("idle")
                               : selectedContent;
        if (!ids.contains(id))
            ids.append(id);
    }
    engine::SelectionOptions options;
    options.holdOutgoing = true;
    options.startAtNs = atNs;
    const auto source = m_sources.find(content);
    if (source != m_sources.end() && source->enterPositionNs) {
        options.cue = true;
        options.cuePositionNs = *source->enterPositionNs;
        source->enterPositionNs.reset();
    }
    if (m_videoEngine)
        m_videoEngine->setCanvasCurrentSources(canvasId, ids, options);
}

std::int64_t SourceDirector::nextPresentNs(const ctl::OutputId &output, std::int64_t atNs) const
{
    return m_videoOutput ? m_videoOutput->nextPresentNs(output, atNs) : atNs;
}

std::int64_t SourceDirector::tickPeriodNs(const ctl::OutputId &output) const
{
    return m_videoOutput ? m_videoOutput->tickPeriodNs(output) : 0;
}

void SourceDirector::outputSwitched(const ctl::OutputId &output, const std::string &content, std::int64_t atNs)
{
    outputSwitchedAs(output, content, atNs, 0);
}

void SourceDirector::outputSwitchedAs(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                                      std::uint64_t tag)
{
    const QString key = keyOf(output);
    const QString engineContent = text(content);
    const auto target = m_pendingTargets.constFind(key);
    const bool confirmed = target != m_pendingTargets.cend() && *target == engineContent;
    if (confirmed) {
        m_pendingTargets.remove(key);
        m_pendingSpans.remove(key);
        m_shown[key].insert(engineContent);
        const auto source = m_sources.find(engineContent);
        if (source != m_sources.end())
            source->wasShown = true;
    }
    if (ctl::VideoOutput::Listener *ledger = listener()) {
        const QString claimContent = m_aliases.value(key).value(engineContent, engineContent);
        ledger->outputSwitchedAs(output, claimContent.toStdString(), atNs, tag);
    }
    if (confirmed && m_hooks.reportChanged)
        m_hooks.reportChanged();
}

void SourceDirector::contentReleased(const ctl::OutputId &output, const std::string &content)
{
    const QString key = keyOf(output);
    const QString engineContent = text(content);
    const auto shown = m_shown.find(key);
    if (shown != m_shown.end() && shown->remove(engineContent) && shown->isEmpty())
        m_shown.erase(shown);

    bool counted = false;
    const auto outgoing = m_outgoing.find(key);
    if (outgoing != m_outgoing.end() && outgoing->remove(engineContent)) {
        if (outgoing->isEmpty())
            m_outgoing.erase(outgoing);
        if (m_videoEngine)
            m_videoEngine->releaseHeldSource(heldSourceOf(output, engineContent));
        counted = true;
    }

    const auto aliases = m_aliases.find(key);
    if (aliases != m_aliases.end() && aliases->remove(engineContent) && aliases->isEmpty())
        m_aliases.erase(aliases);

    if (!engineContent.isEmpty()) {
        retireIfUnused(engineContent);
        if (!m_sources.contains(engineContent) && !pictureInUse(engineContent))
            m_overlayIds.remove(engineContent);
    }
    if (counted && m_hooks.reportChanged)
        m_hooks.reportChanged();
}

bool SourceDirector::selected(const QString &key) const
{
    return std::any_of(m_selection.cbegin(), m_selection.cend(), [&key](const QString &c) { return c == key; });
}

void SourceDirector::forgetOutputs(const QList<ctl::OutputId> &outputs)
{
    for (const ctl::OutputId &output : outputs) {
        const QString key = keyOf(output);
        m_selection.remove(key);
        m_pendingTargets.remove(key);
        m_pendingSpans.remove(key);
    }
}

void SourceDirector::startContent(const std::string &content, const ctl::Transition &transition)
{
    const QString id = text(content);
    m_audioHeld.insert(id, kOnAir);
    if (m_hooks.cancelScheduled && m_yieldTimers.contains(id))
        m_hooks.cancelScheduled(m_yieldTimers.take(id));
    m_pendingYields.remove(id);
    m_startTransitions.insert(id, transition);
    // A paused video sound starts when it is resumed, with this start.
    if (m_pausedVideoAudio.contains(id))
        return;
    if (m_audioOutput)
        m_audioOutput->startContent(content, transition);
}

void SourceDirector::yieldContent(const std::string &content, const ctl::Transition &transition, bool pause)
{
    const QString id = text(content);
    ctl::Transition yield = transition;
    const auto fade = m_yieldFades.constFind(id);
    if (fade != m_yieldFades.cend())
        yield.audioFadeMs = *fade;
    if (m_audioOutput)
        m_audioOutput->yieldContent(content, yield, pause);

    const qint64 nowNs = now();
    m_startTransitions.remove(id);
    if (nowNs < yield.audioAtNs)
        m_pendingYields.insert(id, PendingYield{yield, pause});
    else
        m_pendingYields.remove(id);

    const qint64 endNs = std::max<qint64>(yield.audioAtNs, nowNs) + static_cast<qint64>(yield.audioFadeMs) * kNsPerMs;
    if (m_hooks.cancelScheduled && m_yieldTimers.contains(id))
        m_hooks.cancelScheduled(m_yieldTimers.take(id));
    if (m_videoEngine && nowNs < endNs)
        m_videoEngine->holdAudioUntil(id, endNs);
    if (nowNs < endNs && m_hooks.scheduleAt) {
        m_audioHeld.insert(id, endNs);
        // A scheduler without a cancel hook may still run it after the
        // director has gone.
        m_yieldTimers.insert(id, m_hooks.scheduleAt(endNs, [self = QPointer<SourceDirector>(this), id] {
                                 if (self)
                                     self->endYield(id);
                             }));
    } else {
        m_audioHeld.remove(id);
    }
}

void SourceDirector::endYield(const QString &content)
{
    m_yieldTimers.remove(content);
    m_audioHeld.remove(content);
    m_pendingYields.remove(content);
    retireIfUnused(content);
}

void SourceDirector::bringYieldForward(const QString &content, qint64 atNs)
{
    const auto pending = m_pendingYields.constFind(content);
    if (pending == m_pendingYields.cend() || atNs >= pending->transition.audioAtNs)
        return;
    ctl::Transition transition = pending->transition;
    transition.audioAtNs = atNs;
    const bool pause = pending->pause;
    yieldContent(content.toStdString(), transition, pause);
}

void SourceDirector::setYieldFade(const QString &content, std::optional<int> fadeMs)
{
    if (fadeMs)
        m_yieldFades.insert(content, std::max(*fadeMs, 0));
    else
        m_yieldFades.remove(content);
}

void SourceDirector::pause(const QList<QString> &keys, std::optional<int> fadeMs)
{
    // -1: the facade's own pause fade.
    const int fade = fadeMs.value_or(-1);
    QList<QString> media;
    for (const QString &key : keys) {
        if (isAudioSource(key))
            m_audioBridge->pause(key, fade, 0);
        else if (isMediaSource(key))
            media.append(key);
    }
    if (m_videoEngine && !media.isEmpty())
        m_videoEngine->pauseSources(media);
}

void SourceDirector::resume(const QList<QString> &keys)
{
    QList<QString> media;
    for (const QString &key : keys) {
        if (isMediaSource(key)) {
            media.append(key);
            continue;
        }
        if (!isAudioSource(key))
            continue;
        const auto start = m_startTransitions.constFind(key);
        if (start == m_startTransitions.cend())
            m_audioBridge->play(key, 0, 0);
        else if (now() < start->audioAtNs)
            m_audioBridge->play(key, start->audioFadeMs, start->audioAtNs);
        else
            m_audioBridge->play(key, 0, start->audioAtNs);
    }
    if (m_videoEngine && !media.isEmpty())
        m_videoEngine->resumeSources(media);
}

void SourceDirector::continueFromLoop(const QList<QString> &keys)
{
    for (const QString &key : keys) {
        if (isAudioSource(key))
            m_audioBridge->continueSource(key);
    }
}

bool SourceDirector::routeAudio(const QString &key, const QList<QString> &busIds)
{
    if (!isAudioSource(key) || !m_audioBridge->routeSource(key, busIds))
        return false;
    const auto source = m_sources.find(key);
    if (source != m_sources.end())
        source->spec.audioBusIds = busIds;
    return true;
}

void SourceDirector::setAudioPaused(const QString &key, bool paused, std::optional<int> fadeMs)
{
    const auto source = m_sources.constFind(key);
    if (!m_audioBridge || source == m_sources.cend() || source->spec.kind != SourceSpec::Media ||
        !source->externalAudio)
        return;
    if (m_pausedVideoAudio.contains(key) == paused)
        return;
    const int fade = fadeMs.value_or(paused ? -1 : 0);
    if (paused) {
        m_pausedVideoAudio.insert(key);
        m_audioBridge->pause(key, fade, 0);
        return;
    }

    m_pausedVideoAudio.remove(key);
    const qint64 nowNs = now();
    const auto start = m_startTransitions.constFind(key);
    if (start != m_startTransitions.cend() && nowNs < start->audioAtNs) {
        m_audioBridge->play(key, start->audioFadeMs, start->audioAtNs);
        return;
    }
    const bool onAir = m_audioHeld.value(key, 0) == kOnAir;
    const auto yield = m_pendingYields.constFind(key);
    const bool yieldAhead = yield != m_pendingYields.cend() && yield->transition.audioAtNs > nowNs;
    if (!onAir && !yieldAhead)
        return;
    const bool replayYield = yieldAhead && m_audioOutput;
    const qint64 atNs = replayYield ? 0 : (start != m_startTransitions.cend() ? start->audioAtNs : 0);
    m_audioBridge->play(key, std::max(fade, 0), atNs);
    if (replayYield) {
        // The planned fade-out must still happen.
        const PendingYield planned = *yield;
        m_audioOutput->yieldContent(key.toStdString(), planned.transition, planned.pause);
    }
}

std::optional<qint64> SourceDirector::audioEndNs(const QString &key, qint64 fromNs, bool wholeClip) const
{
    if (!isAudioSource(key))
        return std::nullopt;
    const std::optional<std::int64_t> remaining = m_audioBridge->sourceRemainingNs(key, wholeClip);
    if (!remaining)
        return std::nullopt;
    const bool playing = m_audioBridge->sourceState(key) == ctl::SourceState::Playing && m_hooks.nowNs;
    return (playing ? m_hooks.nowNs() : fromNs) + *remaining;
}

std::optional<qint64> SourceDirector::audioPositionNs(const QString &key) const
{
    if (!isAudioSource(key))
        return std::nullopt;
    const std::int64_t position = m_audioBridge->sourcePositionNs(key);
    return position >= 0 ? std::optional<qint64>(position) : std::nullopt;
}

int SourceDirector::audioLoopIteration(const QString &key) const
{
    return isAudioSource(key) ? m_audioBridge->sourceLoopIteration(key) : 0;
}

qint64 SourceDirector::audioPlayedSinceNs(const QString &key, qint64 sinceNs, int iteration) const
{
    if (!isAudioSource(key))
        return 0;
    return m_audioBridge->sourcePlayedSinceNs(key, sinceNs, static_cast<std::uint32_t>(std::max(iteration, 0)));
}

bool SourceDirector::holdsAudio(const QString &key) const
{
    const auto source = m_sources.constFind(key);
    if (source != m_sources.cend() && source->spec.kind == SourceSpec::Audio)
        return true;
    return !m_unloadingAudioId.isEmpty() && key == m_unloadingAudioId;
}

std::optional<qint64> SourceDirector::audioHeldUntil(const QString &key) const
{
    const auto held = m_audioHeld.constFind(key);
    return held == m_audioHeld.cend() ? std::nullopt : std::optional<qint64>(*held);
}

bool SourceDirector::knowsBus(const QString &busId) const
{
    return m_audioBridge ? m_audioBridge->knowsBus(busId) : true;
}

} // namespace show
