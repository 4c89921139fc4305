// The poll: what the decoders published since the last one, as signals.
#include "engine/video/VideoEngine.h"

#include "engine/video/SourceEntry.h"

#include <utility>

namespace engine {

namespace {

QString lastErrorOf(const videoengine::VideoSource &source)
{
    return QString::fromStdString(source.lastError());
}

} // namespace

bool VideoEngine::playedOut(const SourceEntry &entry, std::int64_t nowNs) const
{
    const videoengine::VideoSource *source = entry.source.get();
    if (entry.fresh || !source || !source->done() || source->failed() || entry.endReported)
        return false;
    return !m_clock || source->pictureEndsAtNs() <= nowNs;
}

void VideoEngine::tellEnd(const QString &sourceId)
{
    reportPictureEnding(sourceId);
    const SourceEntry *entry = fileEntry(sourceId);
    if (!entry || !entry->holdAtEnd)
        teardownSource(sourceId);
    else
        emit sourcePlaybackEnded(sourceId);
}

bool VideoEngine::reportEndIfPlayedOut(const QString &sourceId)
{
    SourceEntry *entry = fileEntry(sourceId);
    if (!entry || !playedOut(*entry, continuousNowNs()))
        return false;
    entry->endReported = true;
    tellEnd(sourceId);
    return true;
}

void VideoEngine::onPoll()
{
    // Failed decode jobs. The entry keeps its failed source until it is
    // torn down; its work now runs here, on the show thread.
    for (workpool::Pumpable *job : m_decodePool.takeFailed()) {
        m_decodePool.remove(job);
        QString sourceId;
        SourceEntry *entry = nullptr;
        for (const auto &[id, candidate] : m_sources) {
            if (candidate->source.get() == job) {
                sourceId = id;
                entry = candidate.get();
                break;
            }
        }
        const bool idle = !entry && m_idleEntry && m_idleEntry->source.get() == job;
        if (idle)
            entry = m_idleEntry.get();
        if (!entry)
            continue;
        bool cueFailed = false;
        if (!idle && entry->cuePending) {
            cueFailed = !entry->ready;
            entry->cuePending = false;
        }
        entry->inDecodePool = false;
        entry->awaitingFirstFrame = false;
        entry->pendingStart.reset();
        flushDeferred(*entry, audioNowNs());
        const QString error = lastErrorOf(*entry->source);
        if (idle) {
            faultEveryCanvas(QStringLiteral("idle: ") + error);
            continue;
        }
        const bool wasStarted = entry->started;
        emit canvasFaultOccurred(faultCanvasFor(sourceId), QStringLiteral("source ") + sourceId + QStringLiteral(": ") +
                                                               error);
        if (cueFailed)
            emit sourceCueFailed(sourceId);
        // A play that stops on a fault is over: whoever waits for its end
        // must hear of it, once.
        // Marked first: a teardown from a slot must not tell it again.
        if (wasStarted && fileEntry(sourceId) == entry && !entry->endedByFailure) {
            entry->endedByFailure = true;
            emit sourcePlaybackEnded(sourceId);
        }
    }

    // Restarts.
    QList<QPair<QString, qint64>> restarted;
    for (const auto &[id, entry] : m_sources) {
        if (!entry->source)
            continue;
        const std::uint64_t restarts = entry->source->restarts();
        if (restarts > entry->restartsSeen) {
            entry->restartsSeen = restarts;
            restarted.append({id, entry->source->lastMediaNs()});
        }
    }
    for (const auto &[id, positionNs] : std::as_const(restarted))
        emit sourcePlaybackRestarted(id, positionNs);

    // Ends.
    const std::int64_t now = continuousNowNs();
    QList<QString> ended;
    for (const auto &[id, entry] : m_sources) {
        if (!playedOut(*entry, now))
            continue;
        entry->endReported = true;
        ended.append(id);
    }
    for (const QString &id : std::as_const(ended))
        tellEnd(id);

    // The idle clip stopped.
    if (m_idleEntry && m_idleEntry->source && m_idleEntry->source->done() && !m_idleEntry->source->failed() &&
        !m_idleEntry->endReported) {
        m_idleEntry->endReported = true;
        faultEveryCanvas(QStringLiteral("idle clip stopped: ") + lastErrorOf(*m_idleEntry->source));
    }

    pollLiveInputs();
}

} // namespace engine
