// Applying claims: validating what features submit, and turning a due agenda
// group into live claims and one batch for the switch ledger.
#include "engine/show/Show.h"

#include "engine/show/LayerHiders.h"
#include "engine/show/SourceDirector.h"
#include "engine/show/SwitchLedger.h"

#include <QtDebug>

#include <algorithm>

namespace show {
namespace {

bool isBus(const ctl::OutputId &output)
{
    return output.kind == ctl::OutputId::Bus;
}

bool isLayer(const ctl::OutputId &output)
{
    return output.kind == ctl::OutputId::Layer;
}

// Appends the outputs that are not buses and not listed yet.
void addVideo(QList<ctl::OutputId> &list, const QList<ctl::OutputId> &outputs)
{
    for (const ctl::OutputId &output : outputs) {
        if (!isBus(output) && !list.contains(output))
            list.append(output);
    }
}

QSet<QString> busIdsOf(const QList<ctl::OutputId> &outputs)
{
    QSet<QString> ids;
    for (const ctl::OutputId &output : outputs) {
        if (isBus(output))
            ids.insert(QString::fromStdString(output.id));
    }
    return ids;
}

bool hasLaneId(const ctl::OutputId &layer)
{
    const auto hash = layer.id.rfind('#');
    return hash != std::string::npos && hash + 1 < layer.id.size();
}

std::vector<std::string> idsOf(const QList<QString> &ids)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString &id : ids)
        out.push_back(id.toStdString());
    return out;
}

} // namespace

void Show::submitNow(const QList<Claim> &claims, bool ordinary)
{
    QList<Claim> accepted;
    for (const Claim &claim : claims) {
        const SourceSpec &source = claim.source;
        const bool onLayer = std::any_of(claim.outputs.cbegin(), claim.outputs.cend(), isLayer);
        const bool onBus = std::any_of(claim.outputs.cbegin(), claim.outputs.cend(), isBus);
        if (m_live.contains(claim.id)) {
            qWarning("show: claim %s is already applied; a claim id is one on-air interval",
                     qUtf8Printable(claim.id));
            continue;
        }
        if (source.kind == SourceSpec::LiveInput &&
            busIdsOf(claim.outputs) != QSet<QString>(source.audioBusIds.cbegin(), source.audioBusIds.cend())) {
            qWarning("show: live claim %s names buses its audioBusIds do not; it is not applied",
                     qUtf8Printable(claim.id));
            continue;
        }
        if (source.kind == SourceSpec::Blank &&
            (claim.outputs.isEmpty() || !std::all_of(claim.outputs.cbegin(), claim.outputs.cend(), isLayer))) {
            emit sourceFailed(source.id, QStringLiteral("a blank claim only empties a layer"));
            continue;
        }
        const bool overlayOrBlank = source.kind == SourceSpec::Overlay || source.kind == SourceSpec::Blank;
        if (source.kind == SourceSpec::Overlay && (!source.audioBusIds.isEmpty() || onBus)) {
            qWarning("show: overlay claim %s names a bus; it is not applied", qUtf8Printable(claim.id));
            continue;
        }
        if (!overlayOrBlank && onLayer) {
            emit sourceFailed(source.id, QStringLiteral("only an overlay can be placed on a layer"));
            continue;
        }
        if (overlayOrBlank) {
            const bool lanesNamed = std::all_of(claim.outputs.cbegin(), claim.outputs.cend(),
                                                [](const ctl::OutputId &o) { return !isLayer(o) || hasLaneId(o); });
            if (!lanesNamed) {
                emit sourceFailed(source.id, QStringLiteral("a lane id must not be empty"));
                continue;
            }
        }

        Claim copy = claim;
        if (ordinary && copy.priority > kHighestOrdinaryPriority) {
            qWarning("show: claim %s asks priority %d, the layer band's; it is applied at %d",
                     qUtf8Printable(claim.id), claim.priority, kHighestOrdinaryPriority);
            copy.priority = kHighestOrdinaryPriority;
        }
        // A layer overlay that loses its lane waits where it is.
        if (source.kind == SourceSpec::Overlay && onLayer)
            copy.reaction.onRevoke = ctl::ReactionPolicy::Hold;
        if (source.kind != SourceSpec::Blank) {
            // The claim takes a prepared source over before the hint lets go,
            // when it was prepared as the claim wants it. One prepared
            // otherwise (a trim measured since, other buses or cues) is let
            // go first, and the claim opens its own.
            for (const QString &key : m_hints.keys()) {
                const auto hint = m_hints.constFind(key);
                if (hint == m_hints.cend() || hint->id != source.id)
                    continue;
                if (samePreparation(*hint, copy.source))
                    m_director->acquire(copy.id, copy.source, copy.outputs);
                m_director->release(QStringLiteral("hint:") + key, QString());
                m_hints.remove(key);
            }
        }
        accepted.append(copy);
    }

    if (ordinary) {
        for (const Claim &claim : std::as_const(accepted)) {
            const LayerSet &layers = claim.layers;
            if (!layers.hideLanes.isEmpty() || !layers.hideGroups.isEmpty() || m_hiders->hidesFor(claim.id))
                m_hiders->hideFor(claim);
            if (!layers.shows.isEmpty() || m_hiders->forcesFor(claim.id))
                m_hiders->showFor(claim);
        }
    }
    m_agenda->submit(accepted);
}

Show::GroupView Show::viewOf(const QList<Agenda::Op> &ops) const
{
    GroupView view;
    for (const Agenda::Op &op : ops) {
        if (!op.release) {
            addVideo(view.videoOutputs, op.claim.outputs);
            continue;
        }
        QList<QString> candidates;
        if (op.sweep) {
            const std::vector<ctl::OutputId> outputs(op.claim.outputs.cbegin(), op.claim.outputs.cend());
            for (const std::string &id : m_ledger->winnersOn(outputs, op.sweepPrefix.toStdString()))
                candidates.append(QString::fromStdString(id));
        } else {
            candidates.append(op.claimId);
        }
        for (const QString &id : std::as_const(candidates)) {
            if (view.released.contains(id))
                continue;
            view.released.append(id);
            const auto live = m_live.constFind(id);
            if (live != m_live.cend())
                addVideo(view.videoOutputs, live->claim.outputs);
        }
    }
    return view;
}

qint64 Show::framePeriodNs(const QList<ctl::OutputId> &outputs) const
{
    const std::int64_t tick = m_ledger->tickPeriodNs(std::vector<ctl::OutputId>(outputs.cbegin(), outputs.cend()));
    return tick < 1 ? kFallbackFrameNs : tick;
}

qint64 Show::asapStartNs(const QList<ctl::OutputId> &outputs, Timing timing, qint64 notBeforeNs) const
{
    if (outputs.isEmpty())
        return timing.now ? 0 : timing.atNs;
    // The first presentation slot at least one frame ahead.
    const qint64 earliest = m_ledger->nextPresentNs(std::vector<ctl::OutputId>(outputs.cbegin(), outputs.cend()),
                                                    std::max(m_scheduler.counterNs(), notBeforeNs) +
                                                        framePeriodNs(outputs));
    return timing.now ? earliest : std::max(earliest, timing.atNs);
}

qint64 Show::groupStartNs(const QList<ctl::OutputId> &videoOutputs, Timing timing) const
{
    return asapStartNs(videoOutputs, timing, m_scheduler.nowNs());
}

bool Show::ledgerHolds(const QString &claimId) const
{
    return m_ledger->claims().contains(claimId.toStdString());
}

ctl::Claim Show::toLedger(const Claim &claim, qint64 atNs) const
{
    ctl::Claim out;
    out.id = claim.id.toStdString();
    out.owner = claim.owner.toStdString();
    out.content = SourceDirector::claimContentOf(claim.source).toStdString();
    out.outputs.assign(claim.outputs.cbegin(), claim.outputs.cend());
    out.priority = claim.priority;
    out.reaction = claim.reaction;
    out.layerIn = claim.source.layerIn;
    out.layerOut = claim.source.layerOut;
    out.startNs = atNs;
    return out;
}

void Show::applyOps(quint64 groupId, const QList<Agenda::Op> &ops, Timing timing)
{
    QList<QString> wokenIds;
    QList<Claim> claims;
    for (const Agenda::Op &op : ops) {
        if (op.wake)
            wokenIds.append(op.claimId);
        else if (op.isSubmit())
            claims.append(op.claim);
    }
    const GroupView view = viewOf(ops);
    qint64 at = groupStartNs(view.videoOutputs, timing);

    const std::optional<Reveal> reveal =
        m_reveals.contains(groupId) ? std::optional<Reveal>(m_reveals.take(groupId)) : std::nullopt;
    m_revealDeadlines.remove(groupId);
    if (reveal && !reveal->pending.isEmpty())
        at = reveal->startNs;

    QHash<QString, QString> contents;
    for (const Claim &claim : std::as_const(claims)) {
        const QString content = contentOf(claim.source);
        contents.insert(claim.id, content);
        m_openCues.remove(content);
    }

    QList<QString> fadedContents;
    for (const QString &id : view.released) {
        const auto live = m_live.constFind(id);
        const auto fade = m_releaseFades.constFind(id);
        if (live != m_live.cend() && fade != m_releaseFades.cend()) {
            const QString content = SourceDirector::claimContentOf(live->claim.source);
            fadedContents.append(content);
            m_director->setYieldFade(content, *fade);
        }
        m_releaseFades.remove(id);
    }

    const qint64 now = m_scheduler.nowNs();
    for (const QString &id : view.released) {
        noteFading(id);
        noteUnstarted(id);
        const auto live = m_live.constFind(id);
        if (live != m_live.cend() && live->started && now < at) {
            AppliedRelease applied;
            addVideo(applied.videoOutputs, live->claim.outputs);
            for (const ctl::OutputId &output : live->claim.outputs) {
                if (isBus(output))
                    applied.busOutputs.append(output);
            }
            applied.content = SourceDirector::claimContentOf(live->claim.source);
            applied.atNs = at;
            if (!applied.videoOutputs.isEmpty() || !applied.busOutputs.isEmpty())
                m_appliedReleases.insert(id, applied);
        }
        m_live.remove(id);
        m_airKeys.remove(id);
        m_grantedKeys.remove(id);
    }

    std::vector<ctl::Claim> batch;
    for (const Claim &claim : std::as_const(claims)) {
        Live live;
        live.claim = claim;
        live.startNs = timing.now ? (at == 0 ? now : at) : timing.atNs;
        live.appliedAtNs = at;
        m_unstarted.remove(claim.id);
        m_appliedReleases.remove(claim.id);
        m_live.insert(claim.id, live);
        batch.push_back(toLedger(claim, at));
    }

    // Overlays entering a hidden group are covered in the same batch.
    QList<Claim> withClaim;
    QList<Claim> toSubmit;
    QList<LayerHiders::Release> coverReleases;
    for (const Claim &claim : std::as_const(claims)) {
        const bool onLayer = std::any_of(claim.outputs.cbegin(), claim.outputs.cend(), isLayer);
        if (claim.source.kind != SourceSpec::Overlay || !onLayer || claim.owner.startsWith(QLatin1String("show:")))
            continue;
        const LayerHiders::Cover cover = m_hiders->cover(claim, at > 0 ? at : now);
        withClaim.append(cover.withClaim);
        toSubmit.append(cover.toSubmit);
        coverReleases.append(cover.releases);
    }
    for (const Claim &claim : std::as_const(withClaim)) {
        m_director->acquire(claim.id, claim.source, claim.outputs);
        Live live;
        live.claim = claim;
        live.startNs = claim.timing.atNs;
        live.appliedAtNs = at;
        m_live.insert(claim.id, live);
        batch.push_back(toLedger(claim, at));
    }

    for (const QString &id : std::as_const(wokenIds)) {
        m_woken.remove(id);
        const auto live = m_live.find(id);
        if (live != m_live.end() && live->appliedAtNs < at)
            live->appliedAtNs = at;
    }

    {
        ControlSection section(*this);
        m_ledger->applyBatch(batch, idsOf(view.released), at);
    }

    for (const QString &content : std::as_const(fadedContents))
        m_director->setYieldFade(content, std::nullopt);
    for (const Claim &claim : std::as_const(claims)) {
        if (m_live.contains(claim.id) && !ledgerHolds(claim.id))
            lose(claim.id);
    }
    for (const Claim &claim : std::as_const(claims)) {
        const QString content = contents.value(claim.id);
        if (!cuedByPendingReveal(content))
            m_director->clearCue(content);
    }
    // What an id held goes, except the content a claim of the same id
    // applied in this very group brought.
    for (const QString &id : view.released)
        m_director->release(id, contents.value(id));
    scheduleWakes(at);
    if (!toSubmit.isEmpty())
        submitNow(toSubmit, false);
    for (const LayerHiders::Release &release : std::as_const(coverReleases))
        releaseNow(release.first, release.second, std::nullopt);
}

void Show::scheduleWakes(qint64 afterNs)
{
    const qint64 t = afterNs < 1 ? m_scheduler.nowNs() : afterNs;
    QList<QString> ids;
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        if (it->appliedAtNs > t && !m_woken.contains(it.key()) && ledgerHolds(it.key()))
            ids.append(it.key());
    }
    // The agenda may apply groups from inside wake().
    std::sort(ids.begin(), ids.end());
    for (const QString &id : std::as_const(ids)) {
        const auto live = m_live.constFind(id);
        if (live == m_live.cend())
            continue;
        const QList<ctl::OutputId> outputs = live->claim.outputs;
        const Timing timing{false, live->appliedAtNs};
        m_woken.insert(id);
        m_agenda->wake(id, outputs, timing);
    }
}

} // namespace show
