#include "modules/hotbuttons/runtime/HotButtonShowCore.h"

#include "engine/show/Show.h"
#include "modules/hotbuttons/runtime/ClaimRuns.h"
#include "modules/hotbuttons/runtime/SlotTime.h"

namespace {

constexpr qint64 kEndCheckLeadNs = 500'000'000;

} // namespace

void HotButtonShowCore::dropFromTimedReleases(const QString &submittedId)
{
    for (auto it = m_timedReleases.begin(); it != m_timedReleases.end();) {
        it->removeAll(submittedId);
        if (it->isEmpty())
            it = m_timedReleases.erase(it);
        else
            ++it;
    }
}

void HotButtonShowCore::onClaimOnAir(const QString &claimId, const QList<QString> &, qint64 atNs)
{
    const bool live = m_liveAirs.contains(claimId);
    if (!live && !m_retiringAirs.contains(claimId))
        return;
    Air &air = live ? m_liveAirs[claimId] : m_retiringAirs[claimId];
    air.onAir = true;
    if (live)
        m_airedSources.insert(air.sourceKey);
    if (air.playId.isEmpty() && !air.mediaEntryId.isEmpty()) {
        m_plays.router().unbindSource(air.sourceKey);
        air.playId = m_plays.open(air.sourceKey, air.mediaEntryId, air.canvasIds, atNs, QString());
    }
}

void HotButtonShowCore::onClaimOffAir(const QString &claimId, const QList<QString> &, qint64 atNs)
{
    dropFromTimedReleases(claimId);
    const auto it = m_retiringAirs.constFind(claimId);
    if (it == m_retiringAirs.cend())
        return;
    const Air air = *it;
    if (!air.playId.isEmpty())
        m_plays.close(air.playId, QString(), {}, m_plays.stampMs(atNs), air.stopReason, atNs < 1, air.playedOut);
    m_retiringAirs.remove(claimId);
    if (air.claimId.endsWith(QStringLiteral(":audio")))
        emit sourceRetired(air.claimId.section(QLatin1Char(':'), 0, 0));
    else
        emit sourceRetired(air.claimId);
}

void HotButtonShowCore::onShowClaimLost(const QString &claimId)
{
    dropFromTimedReleases(claimId);
    const auto it = m_liveAirs.constFind(claimId);
    if (it == m_liveAirs.cend())
        return;
    Air air = *it;
    air.stopReason = PlaybackStopReason::Covered;
    if (air.onAir)
        m_retiringAirs.insert(claimId, air);
    m_liveAirs.remove(claimId);
    later(claimId, air.claimId, [this](const QString &built) { onClaimLost(built); });
}

void HotButtonShowCore::onSourceFailed(const QString &sourceId)
{
    const QString key = claimKeyOf(sourceId);
    const QString submitted = m_submittedIds.value(key);
    const auto it = m_liveAirs.constFind(submitted);
    if (it == m_liveAirs.cend())
        return;
    // The record goes without an off-air report to close its play, so the
    // play is closed here, as covered.
    if (!it->playId.isEmpty())
        m_plays.close(it->playId, QString(), {}, m_plays.stampMs(0), PlaybackStopReason::Covered, false);
    m_liveAirs.remove(submitted);
    later(submitted, key, [this](const QString &built) { onSourceLost(built); });
}

void HotButtonShowCore::later(const QString &submittedId, const QString &claimId,
                              std::function<void(const QString &)> fn)
{
    const QPointer<HotButtonShowCore> self(this);
    claim_runs::later(
        this,
        [self, submittedId, claimId] {
            return self && self->m_submittedIds.contains(claimId) &&
                   self->m_submittedIds.value(claimId) == submittedId;
        },
        [fn = std::move(fn), claimId] { fn(claimId); });
}

void HotButtonShowCore::onClaimLost(const QString &claimId)
{
    const auto scoped = SlotTime::parseSlotScopedSourceId(claimId);
    if (!scoped || !m_heldClaims.contains(scoped->first))
        return;
    const int id = scoped->first;
    const Plan plan = m_plans[id];
    QList<QString> &held = m_heldClaims[id];
    const bool whole =
        claimId.endsWith(QStringLiteral(":audio")) || plan.stopOnTakeover || held.size() < 2;
    if (!whole) {
        if (held.contains(claimId))
            giveUpVideo(id, claimId, true);
        return;
    }
    if (held.removeAll(claimId) == 0)
        return;
    m_submittedIds.remove(claimId);
    const QList<QString> remaining = m_heldClaims.take(id);
    Run &run = m_runs[id];
    run.active = false;
    run.paused = false;
    emit stopAnnounced(slotKey(id));
    for (const QString &other : remaining)
        releaseClaim(other, PlaybackStopReason::Covered, std::nullopt, show::Timing{});
    applyHint(id);
    publish(id, QStringLiteral("inactive"));
}

void HotButtonShowCore::onSourceLost(const QString &claimId)
{
    const auto scoped = SlotTime::parseSlotScopedSourceId(claimId);
    if (!scoped)
        return;
    const int id = scoped->first;
    const auto held = m_heldClaims.constFind(id);
    if (held == m_heldClaims.cend() || !held->contains(claimId))
        return;
    if (held->size() == 1) {
        onClaimLost(claimId);
        return;
    }
    QString key = claimId;
    if (claimId.endsWith(QStringLiteral(":audio")) && claimId.count(QLatin1Char(':')) == 1)
        key = claimId.section(QLatin1Char(':'), 0, 0);
    giveUpVideo(id, key, false);
}

void HotButtonShowCore::giveUpVideo(int id, const QString &sourceKey, bool takenOver)
{
    releaseEndedVideo(id, sourceKey, PlaybackStopReason::Covered, show::Timing{});
    emit videoGivenUp(id, sourceKey, takenOver);
    const auto table = m_endedSources.find(id);
    if (table == m_endedSources.end() || !table->contains(sourceKey) || table->value(sourceKey))
        return;
    table->insert(sourceKey, true);
    if (runEnded(id))
        onRunEnded(id, std::nullopt, true);
}

void HotButtonShowCore::onEndKnown(const QString &sourceId, qint64 endNs)
{
    const int id = buttonOf(sourceId);
    const auto run = m_runs.constFind(id);
    if (!m_show || run == m_runs.cend() || !run->active)
        return;
    const auto table = m_endedSources.constFind(id);
    if (table == m_endedSources.cend() || !table->contains(sourceId))
        return;
    const quint64 serial = run->serial;
    m_knownEnds.insert(sourceId, {serial, endNs});
    const QPointer<HotButtonShowCore> self(this);
    m_show->clock().at(endNs - kEndCheckLeadNs, [self, id, sourceId, serial, endNs] {
        if (!self || self->m_knownEnds.value(sourceId) != qMakePair(serial, endNs))
            return;
        const auto current = self->m_runs.constFind(id);
        if (current != self->m_runs.cend() && current->serial == serial && current->active)
            self->endSource(id, sourceId, endNs);
    });
}
