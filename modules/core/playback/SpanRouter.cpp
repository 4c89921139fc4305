#include "modules/core/playback/SpanRouter.h"

#include "modules/core/playback/PlaybackEventBus.h"

#include "engine/timeline/PresentedSpan.h"

#include <QDateTime>

namespace {

qint64 utcNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The span ends where the play ended by itself, give or take the rounding
// of the two wall-clock times.
bool endsWithThePlay(const SpanRouter::Retired &r, const PlaybackSpan &span)
{
    return r.playedOut && span.endKind == static_cast<qint32>(timeline::SpanEnd::Finished) &&
           span.stopMs - r.closedMs <= SpanRouter::kPlayedOutSlackMs;
}

} // namespace

qint64 mediaAtMs(const PlaybackSpan &span, qint64 atMs)
{
    if (span.mediaInNs == span.mediaOutNs || span.stopMs == span.startMs)
        return span.mediaInNs;
    // An hour of media in ns times an hour in ms overflows 64 bits; the
    // product is taken in 128.
    const __int128 media = static_cast<__int128>(span.mediaOutNs) - span.mediaInNs;
    const __int128 part = static_cast<__int128>(atMs) - span.startMs;
    const __int128 whole = static_cast<__int128>(span.stopMs) - span.startMs;
    return static_cast<qint64>(span.mediaInNs + media * part / whole);
}

void SpanRouter::bind(const QString &sourceKey, const QString &playId, qint64 openMs)
{
    if (sourceKey.isEmpty() || playId.isEmpty())
        return;
    for (auto it = m_bound.constFind(sourceKey); it != m_bound.cend() && it.key() == sourceKey; ++it) {
        if (it->playId == playId)
            return;
    }
    m_bound.insert(sourceKey, Bound{playId, openMs});
}

void SpanRouter::bind(const QString &sourceKey, const QString &playId)
{
    bind(sourceKey, playId, utcNowMs());
}

void SpanRouter::unbindPlay(const QString &playId, qint64 closedMs, bool playedOut)
{
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        if (it->playId == playId) {
            m_retired.append(Retired{it.key(), playId, closedMs, playedOut});
            it = m_bound.erase(it);
        } else {
            ++it;
        }
    }
    while (m_retired.size() > kMaxRetired)
        m_retired.removeFirst();
}

void SpanRouter::unbindPlay(const QString &playId)
{
    unbindPlay(playId, utcNowMs());
}

void SpanRouter::unbindSource(const QString &sourceKey)
{
    m_bound.remove(sourceKey);
}

QList<QString> SpanRouter::playsFor(const QString &sourceKey) const
{
    QList<QString> out;
    for (auto it = m_bound.constFind(sourceKey); it != m_bound.cend() && it.key() == sourceKey; ++it)
        out.append(it->playId);
    return out;
}

void SpanRouter::forward(PlaybackEventBus *bus, const QString &sourceKey, const QString &canvasId,
                         const PlaybackSpan &span)
{
    if (!bus)
        return;
    m_retired.removeIf([&](const Retired &r) { return r.closedMs + kRetiredKeepMs < span.startMs; });

    // Copied: a receiver called directly may bind or unbind meanwhile.
    const QList<Bound> bound = m_bound.values(sourceKey);
    for (const Bound &b : bound) {
        if (b.openMs >= span.stopMs)
            continue;
        PlaybackSpan copy = span;
        if (span.startMs < b.openMs) {
            copy.mediaInNs = mediaAtMs(span, b.openMs);
            copy.startMs = b.openMs;
        }
        emit bus->itemSpan(b.playId, canvasId, copy);
    }

    const QList<Retired> retired = m_retired;
    for (const Retired &r : retired) {
        if (r.sourceKey != sourceKey || r.closedMs <= span.startMs)
            continue;
        PlaybackSpan copy = span;
        if (span.stopMs > r.closedMs && !endsWithThePlay(r, span)) {
            copy.mediaOutNs = mediaAtMs(span, r.closedMs);
            copy.stopMs = r.closedMs;
            copy.endKind = static_cast<qint32>(timeline::SpanEnd::Stopped);
        }
        emit bus->itemSpan(r.playId, canvasId, copy);
    }
}
