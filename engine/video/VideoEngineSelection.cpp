// Which sources each canvas shows, and what a change of that does to them:
// newly selected sources start or resume with their sound let through,
// sources that leave every canvas pause at once or, during a switch that
// holds outgoing sources, run on until the show releases them.
#include "engine/video/VideoEngine.h"

#include "engine/video/SourceEntry.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace engine {

namespace {

constexpr std::int64_t kStartLeadNs = 100'000'000;
constexpr std::int64_t kNsPerMs = 1'000'000;

SourceWork audioGateItem(bool on, std::int64_t atNs, std::int64_t positionNs)
{
    return [on, atNs, positionNs](videoengine::VideoSource &s) { s.setAudioRunning(on, atNs, positionNs); };
}

} // namespace

void VideoEngine::setCanvasCurrentSource(const QString &canvasId, const QString &id, const SelectionOptions &options)
{
    setCanvasCurrentSources(canvasId, {id}, options);
}

void VideoEngine::setCanvasCurrentSources(const QString &canvasId, const QList<QString> &ids,
                                          const SelectionOptions &options)
{
    if (!m_canvases.count(canvasId))
        return;
    QList<QString> wanted;
    for (const QString &id : ids) {
        if (!wanted.contains(id))
            wanted.append(id);
    }
    if (wanted.isEmpty())
        wanted = {kIdleBranch};
    const auto selected = m_selection.find(canvasId);
    const QList<QString> previous = selected == m_selection.end() ? QList<QString>{kIdleBranch} : selected->second;
    if (previous.size() == wanted.size() &&
        std::all_of(previous.begin(), previous.end(), [&](const QString &id) { return wanted.contains(id); }))
        return;
    m_selection[canvasId] = wanted;

    if (wanted.contains(kIdleBranch))
        m_idleHeldCanvases.remove(canvasId);
    else if (options.holdOutgoing && previous.contains(kIdleBranch))
        m_idleHeldCanvases.insert(canvasId);

    const std::int64_t contNow = continuousNowNs();
    const std::int64_t mediaNow = audioNowNs();
    const std::int64_t startAt = options.startAtNs > mediaNow ? options.startAtNs : 0;

    for (const QString &id : wanted) {
        SourceEntry *entry = previous.contains(id) ? nullptr : fileEntry(id);
        if (!entry)
            continue;
        SourceEntry &e = *entry;
        e.held = false;
        const bool matches = e.fresh && e.cuePending == options.cue &&
                             (!e.cuePending || e.cueTargetNs == options.cuePositionNs);
        const bool failed = !e.inDecodePool && !e.opening && e.source && e.source->failed();
        const std::int64_t at = options.startAtNs > 0 ? options.startAtNs : contNow + kStartLeadNs;
        if (options.cue && !failed && ((e.fresh && !matches) || (!e.fresh && e.standby)))
            cueEntry(e, id, options.cuePositionNs);
        if (e.fresh) {
            e.fresh = false;
            const bool paused = std::exchange(e.pauseOnStart, false);
            startSource(e, at, options.startAtNs <= 0, paused);
        } else if (e.standby) {
            e.standby = false;
            e.paused = false;
            queueResume(e, std::max(options.startAtNs, contNow));
        } else if (e.holdAtEnd && e.endReported && e.source && !e.source->failed()) {
            // The kept last picture is shown again.
            withSourceParked(e, [at](videoengine::VideoSource &s) { s.repushLastPicture(at); });
        }
        setAudioGate(e, true, mediaNow, startAt);
    }

    for (const QString &id : previous) {
        if (id == kIdleBranch || wanted.contains(id) || sourceSelectedOnAnyCanvas(id))
            continue;
        SourceEntry *entry = fileEntry(id);
        if (!entry)
            continue;
        SourceEntry &e = *entry;
        if (options.holdOutgoing) {
            e.held = true;
        } else if (!e.paused && (!e.source || !e.source->done())) {
            e.standby = true;
            e.paused = e.started;
            queuePause(e, contNow);
        }
        if (e.audioOn) {
            std::int64_t t = e.audioHoldUntilNs > mediaNow ? e.audioHoldUntilNs : 0;
            t = options.holdOutgoing ? std::max(t, startAt) : 0;
            setAudioGate(e, false, mediaNow, t);
        }
    }

    refreshIdleDecoding();
    const bool content =
        std::any_of(wanted.begin(), wanted.end(), [](const QString &id) { return id != kIdleBranch; });
    emit canvasStateChanged(canvasId, content ? PipelineState::Content : PipelineState::Idle);
}

void VideoEngine::deselectSourceOnCanvas(const QString &canvasId, const QString &id)
{
    const auto it = m_selection.find(canvasId);
    if (it == m_selection.end() || !it->second.contains(id))
        return;
    QList<QString> rest = it->second;
    rest.removeAll(id);
    setCanvasCurrentSources(canvasId, rest, SelectionOptions{});
}

bool VideoEngine::sourceSelectedOnAnyCanvas(const QString &id) const
{
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [&](const auto &canvas) { return canvas.second.contains(id); });
}

void VideoEngine::setAudioGate(SourceEntry &entry, bool on, std::int64_t atNs, std::int64_t positionNs)
{
    if (on == entry.audioOn)
        return;
    if (!on) {
        entry.audioOn = false;
        entry.audioStopAtNs = positionNs;
        // A deferring entry's gate is closed already and stays closed.
        if (!entry.opening && !entry.awaitingFirstFrame)
            withSourceParked(entry, audioGateItem(false, atNs, positionNs));
        return;
    }
    if (entry.opening) {
        // Applied once the open completes.
        entry.audioOn = true;
        entry.audioStopAtNs = 0;
        entry.audioHoldUntilNs = 0;
        return;
    }
    if (!entry.source || !entry.audioDecoderOpen)
        return;
    entry.audioOn = true;
    entry.audioStopAtNs = 0;
    entry.audioHoldUntilNs = 0;
    if (!entry.awaitingFirstFrame)
        withSourceParked(entry, audioGateItem(true, atNs, positionNs));
}

void VideoEngine::queuePause(SourceEntry &entry, std::int64_t atNs)
{
    withSourceParked(entry, [atNs, track = entry.track](videoengine::VideoSource &s) {
        const bool wasPaused = s.isPaused();
        s.pause(atNs);
        if (!wasPaused && s.isPaused())
            track->pausedAtNs = atNs;
    });
}

std::function<void(videoengine::VideoSource &)> VideoEngine::resumeItem(const SourceEntry &entry, std::int64_t t)
{
    return [t, serial = entry.serial, track = entry.track, link = m_link](videoengine::VideoSource &s) {
        const bool wasPaused = s.isPaused();
        s.resume(t);
        // The end of a known play moves by the time it stood still.
        if (wasPaused && !s.isPaused() && track->endKnown && !s.decodedEnd() && !s.done()) {
            track->endNs += t - track->pausedAtNs;
            link->post([serial, endNs = track->endNs](VideoEngine &engine) { engine.onEndKnown(serial, endNs); });
        }
    };
}

void VideoEngine::queueResume(SourceEntry &entry, std::int64_t atNs)
{
    withSourceParked(entry, resumeItem(entry, atNs));
}

void VideoEngine::holdAudioUntil(const QString &sourceId, qint64 untilNs)
{
    SourceEntry *entry = fileEntry(sourceId);
    if (!entry)
        return;
    entry->audioHoldUntilNs = std::max<std::int64_t>(entry->audioHoldUntilNs, untilNs);
    if (!entry->audioOn && entry->audioStopAtNs > 0 && entry->audioStopAtNs < untilNs) {
        entry->audioStopAtNs = untilNs;
        if (!entry->opening && !entry->awaitingFirstFrame)
            withSourceParked(*entry, audioGateItem(false, 0, untilNs));
    }
}

void VideoEngine::releaseHeldSource(const QString &sourceId)
{
    static const QString kIdlePrefix = QStringLiteral("idle:");
    if (sourceId.startsWith(kIdlePrefix)) {
        if (m_idleHeldCanvases.remove(sourceId.mid(kIdlePrefix.size())))
            refreshIdleDecoding();
        return;
    }
    SourceEntry *entry = fileEntry(sourceId);
    if (!entry || !entry->held)
        return;
    entry->held = false;
    if (sourceSelectedOnAnyCanvas(sourceId))
        return;
    // The sound was promised time of its own: the picture waits for it.
    const std::int64_t holdUntil = std::max(entry->audioStopAtNs, entry->audioHoldUntilNs);
    const std::int64_t now = audioNowNs();
    if (now < holdUntil) {
        auto *timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("holdRelease"));
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        const std::int64_t waitMs = (holdUntil - now + kNsPerMs - 1) / kNsPerMs;
        connect(timer, &QTimer::timeout, this, [this, timer, sourceId, serial = entry->serial] {
            timer->deleteLater();
            SourceEntry *again = fileEntry(sourceId);
            if (!again || again->serial != serial)
                return;
            again->held = true;
            releaseHeldSource(sourceId);
        });
        timer->start(static_cast<int>(std::min<std::int64_t>(waitMs, std::numeric_limits<int>::max())));
        return;
    }
    if (entry->paused || (entry->source && entry->source->done()))
        return;
    entry->standby = true;
    entry->paused = entry->started;
    queuePause(*entry, continuousNowNs());
}

void VideoEngine::pauseSources(const QList<QString> &ids)
{
    const std::int64_t now = continuousNowNs();
    for (const QString &id : ids) {
        SourceEntry *entry = fileEntry(id);
        if (!entry)
            continue;
        if (entry->fresh && !entry->started) {
            entry->pauseOnStart = true;
            continue;
        }
        if (std::exchange(entry->standby, false))
            continue;
        entry->paused = entry->paused || entry->started;
        queuePause(*entry, now);
    }
}

void VideoEngine::resumeSources(const QList<QString> &ids)
{
    const std::int64_t now = continuousNowNs();
    for (const QString &id : ids) {
        SourceEntry *entry = fileEntry(id);
        if (!entry)
            continue;
        if (std::exchange(entry->pauseOnStart, false))
            continue;
        if (entry->paused && entry->started && !entry->held && !sourceSelectedOnAnyCanvas(id)) {
            entry->standby = true;
            continue;
        }
        const std::int64_t at = std::max(entry->resumeAtNs, now);
        entry->resumeAtNs = 0;
        entry->paused = false;
        SourceWork resume = resumeItem(*entry, at);
        withSourceParked(*entry, [resume = std::move(resume), mediaNow = audioNowNs()](videoengine::VideoSource &s) {
            resume(s);
            if (s.audioDecoderOpen() && s.audioGateOpen())
                s.setAudioRunning(true, mediaNow, 0);
        });
    }
}

void VideoEngine::teardownSource(const QString &sourceId)
{
    const auto it = m_preparedFor.find(sourceId);
    if (it == m_preparedFor.end())
        return;
    const QList<QString> canvases = it->second;
    emitPlaybackEnded(sourceId);
    for (const QString &canvasId : canvases) {
        if (!m_canvases.count(canvasId))
            continue;
        if (m_contentRelease)
            m_contentRelease(canvasId, sourceId);
        deselectSourceOnCanvas(canvasId, sourceId);
    }
    m_preparedFor.erase(sourceId);
    dropSource(sourceId);
}

} // namespace engine
