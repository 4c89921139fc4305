#include "modules/hotbuttons/runtime/HotButtonShowCore.h"

#include "engine/show/Show.h"
#include "modules/hotbuttons/runtime/SlotTime.h"

#include <QDateTime>

#include <algorithm>

namespace {

const show::Timing kNow{};

show::Timing timingAt(std::optional<qint64> at)
{
    return at ? show::Timing{false, *at} : kNow;
}

} // namespace

void HotButtonShowCore::stop(int id)
{
    stopFaded(id, m_fadeMs, kNow);
}

void HotButtonShowCore::stopFaded(int id, std::optional<int> fade, show::Timing timing)
{
    Run &run = m_runs[id];
    if (!run.active && !run.paused)
        return;
    const bool immediate = timing.now || !m_show;
    if (immediate) {
        run.active = false;
        run.paused = false;
    }
    const Plan plan = m_plans[id];
    if (m_pendingStops.contains(id)) {
        if (!immediate)
            return;
        bringReleasesForward(id, fade);
        publish(id, QStringLiteral("stop"));
        return;
    }
    if (immediate)
        bringReleasesForward(id, fade);
    if (m_show) {
        const QList<QString> held = m_heldClaims.take(id);
        const QString audioClaim = plan.sourceId + QStringLiteral(":audio");
        for (const QString &claimId : held)
            releaseClaim(claimId, PlaybackStopReason::Stopped, claimId == audioClaim ? fade : std::nullopt, timing);
        emit stopAnnounced(plan.sourceId);
    }
    if (!immediate) {
        const qint64 atNs = timing.atNs;
        m_pendingStops.insert(id, atNs);
        const QPointer<HotButtonShowCore> self(this);
        const quint64 serial = run.serial;
        m_show->clock().at(atNs, [self, id, serial, atNs] {
            if (!self)
                return;
            if (self->m_pendingStops.value(id, -1) == atNs)
                self->m_pendingStops.remove(id);
            Run &current = self->m_runs[id];
            if (current.serial != serial || (!current.active && !current.paused))
                return;
            current.active = false;
            current.paused = false;
            self->publish(id, QStringLiteral("stop"));
        });
        return;
    }
    publish(id, QStringLiteral("stop"));
}

void HotButtonShowCore::releaseClaim(const QString &claimId, PlaybackStopReason reason, std::optional<int> fade,
                                     show::Timing timing)
{
    const QString submitted = m_submittedIds.take(claimId);
    if (m_liveAirs.contains(submitted)) {
        Air air = m_liveAirs.take(submitted);
        air.stopReason = reason;
        m_retiringAirs.insert(submitted, air);
    }
    const auto scoped = SlotTime::parseSlotScopedSourceId(claimId);
    if (scoped && scoped->second == QStringLiteral("audio"))
        applyHint(scoped->first);
    if (m_show && !submitted.isEmpty())
        m_show->release(submitted, timing, fade);
    if (scoped && !timing.now && !submitted.isEmpty())
        m_timedReleases[scoped->first].append(submitted);
}

void HotButtonShowCore::bringReleasesForward(int id, std::optional<int> fade)
{
    const QList<QString> pending = m_timedReleases.take(id);
    // Due at their source's end, now cut before it.
    for (const QString &submitted : pending) {
        const auto retiring = m_retiringAirs.find(submitted);
        if (retiring != m_retiringAirs.end())
            retiring->playedOut = false;
    }
    if (!m_show)
        return;
    for (const QString &submitted : pending) {
        const bool audio = m_retiringAirs.value(submitted).claimId.endsWith(QStringLiteral(":audio"));
        m_show->release(submitted, kNow, audio ? fade : std::nullopt);
    }
}

void HotButtonShowCore::pause(int id)
{
    const auto plan = m_plans.constFind(id);
    pauseFaded(id, plan != m_plans.cend() && plan->fadeOut ? m_fadeMs : 0);
}

void HotButtonShowCore::pauseFaded(int id, int fade)
{
    Run &run = m_runs[id];
    const QString audioClaim = m_plans.value(id).sourceId + QStringLiteral(":audio");
    if (m_show) {
        for (const QString &claimId : m_heldClaims.value(id))
            m_show->pause(m_submittedIds.value(claimId), claimId == audioClaim ? std::optional<int>(fade) : std::nullopt);
    }
    if (!m_pendingStops.contains(id)) {
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        for (const QString &playId : openPlays(id))
            m_plays.interrupt(playId, PlaybackInterruption::Paused, nowMs);
    }
    run.paused = run.active || run.paused;
    run.active = false;
    publish(id, QStringLiteral("pause"));
}

void HotButtonShowCore::fadeOutAll()
{
    for (const int id : m_runs.keys())
        stopFaded(id, m_fadeMs, kNow);
}

void HotButtonShowCore::stopAll()
{
    for (const int id : m_runs.keys())
        stopFaded(id, 0, kNow);
}

void HotButtonShowCore::pauseAll()
{
    for (const int id : m_runs.keys())
        pauseFaded(id, m_fadeMs);
}

void HotButtonShowCore::endSource(int id, const QString &sourceId, std::optional<qint64> at)
{
    const auto table = m_endedSources.find(id);
    if (table == m_endedSources.end() || !table->contains(sourceId) || table->value(sourceId))
        return;
    const auto run = m_runs.constFind(id);
    if (run == m_runs.cend() || (!run->active && !run->paused))
        return;
    const bool media = sourceId.contains(QLatin1Char(':'));
    if (media && !m_airedSources.contains(sourceId))
        return;
    if (!m_heldClaims.value(id).contains(claimKeyOf(sourceId)))
        return;
    table->insert(sourceId, true);
    const QList<Timing> timings = m_runTimings.value(id);
    const bool live = std::any_of(timings.cbegin(), timings.cend(),
                                  [&](const Timing &t) { return t.sourceId == sourceId && t.live; });
    if (!live) {
        const QString submitted = m_submittedIds.value(claimKeyOf(sourceId));
        releaseEndedVideo(id, sourceId, PlaybackStopReason::Stopped, timingAt(at));
        const auto retiring = m_retiringAirs.find(submitted);
        if (retiring != m_retiringAirs.end())
            retiring->playedOut = true;
    }
    if (runEnded(id))
        onRunEnded(id, at, false);
}

void HotButtonShowCore::releaseEndedVideo(int id, const QString &sourceId, PlaybackStopReason reason,
                                          show::Timing timing)
{
    const QString key = claimKeyOf(sourceId);
    const auto held = m_heldClaims.find(id);
    if (held == m_heldClaims.end())
        return;
    if (held->removeAll(key) == 0)
        return;
    releaseClaim(key, reason, std::nullopt, timing);
    publish(id, QString());
}

bool HotButtonShowCore::runEnded(int id) const
{
    const auto table = m_endedSources.constFind(id);
    if (table == m_endedSources.cend())
        return false;
    bool any = false;
    for (const Timing &timing : m_runTimings.value(id)) {
        if (!timing.endsRun || timing.live)
            continue;
        any = true;
        if (!table->value(timing.sourceId))
            return false;
    }
    return any;
}

void HotButtonShowCore::onRunEnded(int id, std::optional<qint64> at, bool givenUp)
{
    const auto run = m_runs.constFind(id);
    if (run == m_runs.cend() || !run->active)
        return;
    if (!givenUp) {
        if (holdsStream(id))
            return;
        stopFaded(id, std::nullopt, timingAt(at));
        emit runEndedNaturally(id);
        return;
    }
    if (!holdsEndless(id))
        stopFaded(id, std::nullopt, timingAt(at));
}

bool HotButtonShowCore::holdsStream(int id) const
{
    const auto plan = m_plans.constFind(id);
    if (plan == m_plans.cend())
        return false;
    for (const QString &claimId : m_heldClaims.value(id)) {
        if (plan->streamSources.contains(claimId))
            return true;
    }
    return false;
}

bool HotButtonShowCore::holdsEndless(int id) const
{
    if (holdsStream(id))
        return true;
    const auto plan = m_plans.constFind(id);
    if (plan == m_plans.cend())
        return false;
    for (const QString &claimId : m_heldClaims.value(id)) {
        if (plan->endless.contains(claimId))
            return true;
    }
    return false;
}

void HotButtonShowCore::continueFromLoop(int id)
{
    const QString audioClaim = m_plans.value(id).sourceId + QStringLiteral(":audio");
    if (m_show && m_submittedIds.contains(audioClaim))
        m_show->continueFromLoop(m_submittedIds.value(audioClaim));
}

void HotButtonShowCore::resetCounter(int id)
{
    const auto run = m_runs.find(id);
    if (run == m_runs.end() || run->counter == 0)
        return;
    run->counter = 0;
    publish(id, QString());
}

void HotButtonShowCore::resetRunStates(int firstId)
{
    QList<int> reset;
    for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
        if (it.key() < firstId)
            continue;
        it->active = false;
        it->paused = false;
        it->counter = 0;
        reset << it.key();
    }
    for (const int id : reset)
        publish(id, QString());
}

void HotButtonShowCore::endRunsFrom(int firstId)
{
    QList<int> ids = m_runs.keys();
    ids << m_heldClaims.keys();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const int id : ids) {
        if (id < firstId)
            continue;
        stopFaded(id, 0, kNow);
        const Plan plan = m_plans.take(id);
        if (m_heldClaims.contains(id)) {
            for (const QString &claimId : m_heldClaims.take(id))
                releaseClaim(claimId, PlaybackStopReason::Stopped, 0, kNow);
            emit stopAnnounced(plan.sourceId.isEmpty() ? slotKey(id) : plan.sourceId);
        }
        bringReleasesForward(id, 0);
        m_pendingStops.remove(id);
        m_runTimings.remove(id);
        m_endedSources.remove(id);
        m_runs.remove(id);
        publish(id, QStringLiteral("stop"));
    }
}

void HotButtonShowCore::releaseStream(const QString &streamId)
{
    QList<int> stops;
    for (auto it = m_plans.cbegin(); it != m_plans.cend(); ++it) {
        const QList<QString> held = m_heldClaims.value(it.key());
        for (auto source = it->streamSources.cbegin(); source != it->streamSources.cend(); ++source) {
            if (source.value() == streamId && held.contains(source.key())) {
                stops << it.key();
                break;
            }
        }
    }
    for (const int id : stops)
        stopFaded(id, 0, kNow);
}
