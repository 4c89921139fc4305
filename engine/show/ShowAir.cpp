// What the show makes of the switch ledger's reports and the source
// director's failures: claims' air state, the enter position of a switching
// source, bus reports timed by the show itself, remaps, lost claims, audio
// moved to other buses and failed sources.
#include "engine/show/Show.h"

#include "engine/show/LayerHiders.h"
#include "engine/show/SourceDirector.h"
#include "engine/show/SwitchLedger.h"

#include <algorithm>
#include <limits>

namespace show {
namespace {

QList<QString> keysOf(const QList<ctl::OutputId> &outputs)
{
    QList<QString> keys;
    keys.reserve(outputs.size());
    for (const ctl::OutputId &output : outputs)
        keys.append(QString::fromStdString(output.toKey()));
    return keys;
}

// Removes from both lists the keys they share.
void cancelShared(QList<QString> &a, QList<QString> &b)
{
    const QList<QString> shared = a;
    for (const QString &key : shared) {
        if (b.removeAll(key) > 0)
            a.removeAll(key);
    }
}

} // namespace

void Show::claimSwitching(const QString &claimId, qint64 atNs)
{
    const auto found = m_live.find(claimId);
    if (found == m_live.end())
        return;
    Live &live = *found;
    const QString content = contentOf(live.claim.source);
    const qint64 t = atNs == 0 ? m_scheduler.nowNs() : atNs;
    const qint64 position = planPositionNs(live, t);
    const std::optional<qint64> cued = m_director->cuedPosition(content);

    const bool first = !live.everGranted || live.awaitingAir;
    live.awaitingAir = first && !live.started;
    if (live.claim.source.kind == SourceSpec::Audio)
        live.pendingAudioEndNs = m_director->audioEndNs(content, t, false);

    std::optional<qint64> enter;
    if (first) {
        if (cued || position != 0)
            enter = position;
        else if (m_director->hasStarted(content) && !drawnByAnother(claimId, content, {}))
            enter = 0; // rewind a source that played before
    } else if (live.claim.reaction.onRevoke == ctl::ReactionPolicy::RunOn) {
        enter = position;
    }
    m_director->setEnterPosition(content, enter);
}

void Show::claimGranted(const QString &claimId, const QList<ctl::OutputId> &outputs)
{
    m_grantedKeys.insert(claimId, keysOf(outputs));
    const auto live = m_live.find(claimId);
    if (live != m_live.end()) {
        live->everGranted = true;
        live->granted = true;
    }
}

void Show::claimRevoked(const QString &claimId, bool held, const QList<ctl::OutputId> &retired)
{
    m_director->forgetOutputs(retired);
    const auto air = m_airKeys.find(claimId);
    if (air != m_airKeys.end()) {
        const QList<QString> retiredKeys = keysOf(retired);
        QList<QString> removed;
        for (const QString &key : retiredKeys) {
            if (air->removeAll(key) > 0)
                removed.append(key);
        }
        QList<QString> added;
        for (const QString &key : m_grantedKeys.take(claimId)) {
            if (!retiredKeys.contains(key) && !isUnboundBus(key))
                added.append(key);
        }
        for (const QString &key : std::as_const(added)) {
            if (!air->contains(key))
                air->append(key);
        }
        if (air->isEmpty())
            m_airKeys.erase(air);
        if (!removed.isEmpty() && !m_ledger->leavesWithRetiredArea(claimId.toStdString()) &&
            !LayerHiders::isHideClaim(claimId))
            emit claimRemapped(claimId, removed, added);
    }
    if (held)
        return;
    const auto live = m_live.find(claimId);
    if (live == m_live.end())
        return;
    live->granted = false;
    if (!ledgerHolds(claimId))
        lose(claimId);
}

bool Show::isUnboundBus(const QString &key) const
{
    const ctl::OutputId output = ctl::OutputId::fromKey(key.toStdString());
    return output.kind == ctl::OutputId::Bus && !m_director->knowsBus(QString::fromStdString(output.id));
}

void Show::bookAir(const QString &claimId, const QList<ctl::OutputId> &outputs, qint64 atNs, bool onAir)
{
    QList<QString> keys = keysOf(outputs);
    const bool audio = std::all_of(outputs.cbegin(), outputs.cend(),
                                   [](const ctl::OutputId &o) { return o.kind == ctl::OutputId::Bus; });
    keys.removeIf([this](const QString &key) { return isUnboundBus(key); });
    if (keys.isEmpty())
        return;

    if (audio) {
        // A pending opposite report at or after this one cancels with it.
        for (auto it = m_audioAirs.begin(); it != m_audioAirs.end();) {
            if (it->claimId != claimId || it->onAir == onAir || it->held || it->atNs < atNs) {
                ++it;
                continue;
            }
            cancelShared(keys, it->keys);
            if (it->keys.isEmpty()) {
                m_scheduler.cancel(it->wakeId);
                it = m_audioAirs.erase(it);
            } else {
                ++it;
            }
        }
        if (keys.isEmpty())
            return;
        // It never aired, so it cannot go off air.
        if (!onAir && m_unstarted.remove(claimId))
            return;
    }

    if (m_withdrawing) {
        if (!onAir || !m_live.contains(claimId))
            return;
        const QList<QString> aired = m_airKeys.value(claimId);
        keys.removeIf([&aired](const QString &key) { return aired.contains(key); });
        if (keys.isEmpty())
            return;
    }

    if (audio && onAir) {
        const auto live = m_live.find(claimId);
        if (live != m_live.end() && live->pendingAudioEndNs) {
            live->audioAirNs = atNs;
            reportAudioEnd(*live, *std::exchange(live->pendingAudioEndNs, std::nullopt));
        }
    }

    if (!audio || atNs <= m_scheduler.nowNs()) {
        reportAir(claimId, keys, atNs, onAir);
        return;
    }
    m_audioAirs.append(AudioAir{claimId, keys, atNs, onAir, false, 0});
    armAudioAir(m_audioAirs.last());
}

void Show::reportAudioEnd(Live &live, qint64 endNs)
{
    live.endKnownNs = endNs;
    emit sourceEndKnown(live.claim.source.id, endNs);
}

void Show::armAudioAir(AudioAir &air)
{
    air.held = false;
    const QString claimId = air.claimId;
    const qint64 atNs = air.atNs;
    const bool onAir = air.onAir;
    air.wakeId = m_scheduler.at(atNs, [this, claimId, atNs, onAir] { fireAudioAir(claimId, atNs, onAir); });
}

void Show::fireAudioAir(const QString &claimId, qint64 atNs, bool onAir)
{
    // What the report holds now: a report cancelled or changed meanwhile is
    // never told twice.
    const auto due = std::find_if(m_audioAirs.begin(), m_audioAirs.end(), [&](const AudioAir &air) {
        return air.claimId == claimId && air.atNs == atNs && air.onAir == onAir && !air.held;
    });
    if (due == m_audioAirs.end())
        return;
    const QList<QString> keys = due->keys;
    m_audioAirs.erase(due);
    reportAir(claimId, keys, atNs, onAir);
}

void Show::reportAir(const QString &claimId, const QList<QString> &keys, qint64 atNs, bool onAir)
{
    if (onAir) {
        const auto live = m_live.find(claimId);
        if (live != m_live.end()) {
            live->started = true;
            live->awaitingAir = false;
            QList<QString> &aired = m_airKeys[claimId];
            for (const QString &key : keys) {
                if (!aired.contains(key))
                    aired.append(key);
            }
        }
    } else {
        const auto aired = m_airKeys.find(claimId);
        if (aired != m_airKeys.end()) {
            for (const QString &key : keys)
                aired->removeAll(key);
            if (aired->isEmpty())
                m_airKeys.erase(aired);
        }
        m_appliedReleases.remove(claimId);
    }
    // The hiders' own claims are tracked like any other but never told.
    if (LayerHiders::isHideClaim(claimId))
        return;
    if (onAir)
        emit this->onAir(claimId, keys, atNs);
    else
        emit offAir(claimId, keys, atNs);
}

void Show::bringAudioAirForward(const QString &claimId, qint64 oldNs, qint64 newNs)
{
    const auto found = std::find_if(m_audioAirs.begin(), m_audioAirs.end(), [&](const AudioAir &air) {
        return air.claimId == claimId && !air.onAir && !air.held && air.atNs == oldNs;
    });
    if (found == m_audioAirs.end())
        return;
    m_scheduler.cancel(found->wakeId);
    found->atNs = newNs;
    if (newNs > m_scheduler.nowNs()) {
        armAudioAir(*found);
        return;
    }
    const AudioAir air = *found;
    m_audioAirs.erase(found);
    reportAir(air.claimId, air.keys, air.atNs, air.onAir);
}

void Show::dropAudioAirs(const QString &claimId)
{
    for (auto it = m_audioAirs.begin(); it != m_audioAirs.end();) {
        if (it->claimId != claimId) {
            ++it;
            continue;
        }
        m_scheduler.cancel(it->wakeId);
        it = m_audioAirs.erase(it);
    }
}

bool Show::hasPendingAudioOnAir(const QString &claimId) const
{
    return std::any_of(m_audioAirs.cbegin(), m_audioAirs.cend(), [&claimId](const AudioAir &air) {
        return air.claimId == claimId && air.onAir && !air.held;
    });
}

void Show::pruneFading(bool requirePendingEnd)
{
    constexpr qint64 kOnAir = std::numeric_limits<qint64>::max();
    for (auto it = m_fading.begin(); it != m_fading.end();) {
        bool keep = m_director->holdsAudio(*it);
        if (requirePendingEnd) {
            const std::optional<qint64> held = m_director->audioHeldUntil(*it);
            keep = held && *held != kOnAir;
        }
        it = keep ? std::next(it) : m_fading.erase(it);
    }
}

void Show::routeAudioNow(const QString &claimId, const QList<QString> &busIds)
{
    pruneFading(true);
    QString sourceId;
    const auto live = m_live.constFind(claimId);
    if (live != m_live.cend() && live->claim.source.kind == SourceSpec::Audio)
        sourceId = live->claim.source.id;
    else
        sourceId = m_fading.value(claimId);
    if (sourceId.isEmpty() || !m_director->routeAudio(sourceId, busIds))
        return;
    for (Live &each : m_live) {
        if (each.claim.source.kind == SourceSpec::Audio && each.claim.source.id == sourceId)
            each.claim.source.audioBusIds = busIds;
    }
    for (SourceSpec &hint : m_hints) {
        if (hint.kind == SourceSpec::Audio && hint.id == sourceId)
            hint.audioBusIds = busIds;
    }
}

void Show::onSourceFailed(const QString &sourceId, const QString &reason)
{
    emit sourceFailed(sourceId, reason);
    // Live claims on the source are not ended here: what shows it goes on.
    for (const QString &claimId : m_agenda->dropSource(sourceId)) {
        m_director->release(claimId, QString());
        forgetOpenCue(claimId);
        m_hiders->gone(claimId);
    }
}

void Show::onAudioFailed(const QHash<QString, QString> &claims, const QString &reason)
{
    // In claim id order, so that what follows is repeatable.
    QList<QString> claimIds = claims.keys();
    std::sort(claimIds.begin(), claimIds.end());
    QList<QString> sources;
    QList<QString> pending;
    for (const QString &claimId : std::as_const(claimIds)) {
        const QString sourceId = claims.value(claimId);
        if (!sources.contains(sourceId))
            sources.append(sourceId);
        if (m_live.contains(claimId))
            releaseNow(claimId, Timing{}, std::nullopt); // the ordinary path, so off air still comes
        else
            pending.append(claimId);
    }
    m_agenda->dropClaims(pending);
    for (const QString &claimId : std::as_const(pending)) {
        m_director->release(claimId, QString());
        forgetOpenCue(claimId);
        m_hiders->gone(claimId);
    }
    for (const QString &sourceId : std::as_const(sources))
        emit sourceFailed(sourceId, reason);
}

void Show::onDropped(const QList<Claim> &claims, const QString &reason)
{
    QList<QString> failed;
    for (const Claim &claim : claims) {
        if (!reason.isEmpty() && !m_director->ready(claim.source) && !failed.contains(claim.source.id))
            failed.append(claim.source.id);
        m_director->release(claim.id, QString());
        forgetOpenCue(claim.id);
        if (!reason.isEmpty())
            m_hiders->gone(claim.id);
    }
    for (const QString &sourceId : std::as_const(failed))
        emit sourceFailed(sourceId, reason);
}

} // namespace show
