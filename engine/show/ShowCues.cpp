// Cues and reveals: a source that must start somewhere other than its
// beginning, or whose picture is still shown elsewhere, is cued first, and
// its group waits (a reveal) until the cue is in place; a start the cues
// miss moves later with a lead that at least doubles.
#include "engine/show/Show.h"

#include "engine/show/SourceDirector.h"
#include "engine/show/SwitchLedger.h"

#include <algorithm>
#include <utility>

namespace show {
namespace {

bool sameCues(const QList<engine::CueMarker> &a, const QList<engine::CueMarker> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const engine::CueMarker &x, const engine::CueMarker &y) {
                          return x.kind == y.kind && x.positionNs == y.positionNs;
                      });
}

QString hintClaimId(const QString &key)
{
    return QStringLiteral("hint:") + key;
}

QList<ctl::OutputId> nonBus(const QList<ctl::OutputId> &outputs)
{
    QList<ctl::OutputId> out;
    for (const ctl::OutputId &output : outputs) {
        if (output.kind != ctl::OutputId::Bus && !out.contains(output))
            out.append(output);
    }
    return out;
}

} // namespace

// Equal in what opening and cueing the source depend on; the layer
// animations and groups do not matter to a prepared source.
bool samePreparation(const SourceSpec &a, const SourceSpec &b)
{
    return a.id == b.id && a.kind == b.kind && a.location == b.location && a.canvasIds == b.canvasIds &&
           a.fit == b.fit && a.rate == b.rate && a.playback.loopCount == b.playback.loopCount &&
           a.playback.stillNs == b.playback.stillNs && a.playback.holdAtEnd == b.playback.holdAtEnd &&
           sameCues(a.cues, b.cues) && a.audioBusIds == b.audioBusIds && a.gainDb == b.gainDb &&
           a.knownDurationNs == b.knownDurationNs && a.tempoPercent == b.tempoPercent;
}

qint64 Show::planPositionNs(const Live &live, qint64 atNs)
{
    return live.claim.startOffsetNs - live.startNs + (live.paused ? live.pausedAtNs : atNs);
}

qint64 Show::cuePositionNs(const Reveal &reveal, const QString &claimId, qint64 atNs) const
{
    const auto claim = reveal.claims.constFind(claimId);
    if (claim != reveal.claims.cend())
        return claim->startOffsetNs + (claim->timing.now ? 0 : atNs - claim->timing.atNs);
    const auto live = m_live.constFind(claimId);
    return live == m_live.cend() ? 0 : planPositionNs(*live, atNs);
}

bool Show::freshAndFree(const QString &content) const
{
    return !m_director->hasStarted(content) && !m_director->selected(content) &&
           !m_director->pictureInUse(content, nullptr);
}

bool Show::drawnByAnother(const QString &claimId, const QString &content, const QList<QString> &leaving) const
{
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        if (it.key() != claimId && !leaving.contains(it.key()) && it->granted &&
            contentOf(it->claim.source) == content)
            return true;
    }
    return false;
}

bool Show::cuedByPendingReveal(const QString &content) const
{
    return std::any_of(m_reveals.cbegin(), m_reveals.cend(),
                       [&content](const Reveal &reveal) { return reveal.contents.contains(content); });
}

bool Show::cueHeld(const Reveal &reveal, const QString &content) const
{
    const QString claimId = reveal.cueClaims.value(content);
    const auto claim = reveal.claims.constFind(claimId);
    if (claim != reveal.claims.cend())
        return m_director->ready(claim->source);
    const auto live = m_live.constFind(claimId);
    return live == m_live.cend() || m_director->ready(live->claim.source);
}

void Show::prepareNow(const QString &key, const SourceSpec &source)
{
    const auto held = m_hints.constFind(key);
    const bool hadKey = held != m_hints.cend();
    if (hadKey && held->id == source.id) {
        if (samePreparation(*held, source))
            return;
        m_director->release(hintClaimId(key), QString());
        m_hints.remove(key);
        prepareNow(key, source);
        return;
    }
    if (!source.id.isEmpty()) {
        QList<ctl::OutputId> outputs;
        for (const QString &canvasId : source.canvasIds)
            outputs.append(ctl::OutputId{ctl::OutputId::Canvas, canvasId.toStdString()});
        m_director->acquire(hintClaimId(key), source, outputs);
    }
    // The new source is held before the old one is let go.
    if (hadKey)
        m_director->release(hintClaimId(key), contentOf(source));
    if (source.id.isEmpty())
        m_hints.remove(key);
    else
        m_hints.insert(key, source);
}

void Show::cueAtOpen(const Claim &claim)
{
    if (claim.source.kind != SourceSpec::Media)
        return;
    const QString content = contentOf(claim.source);
    if (!freshAndFree(content) || cuedByPendingReveal(content))
        return;
    const qint64 start = groupStartNs(nonBus(claim.outputs), claim.timing);
    const qint64 position = claim.startOffsetNs + (claim.timing.now ? 0 : start - claim.timing.atNs);
    // A claim from the beginning starts there even when its first slot falls
    // after its time: no cue, as when its group is due.
    if (claim.startOffsetNs == 0 || position == 0) {
        if (m_openCues.contains(content))
            resetOpenCue(content);
        return;
    }
    const bool alreadyCued = m_director->cuedPosition(content) == position;
    if (alreadyCued || m_director->cue(content, position))
        m_openCues.insert(content, OpenCue{claim.id, start, m_scheduler.nowNs()});
}

void Show::resetOpenCue(const QString &content)
{
    m_openCues.remove(content);
    if (cuedByPendingReveal(content) || !m_director->owns(content))
        return;
    // A fresh source goes back to its beginning; otherwise only the record
    // of the cue goes.
    if (freshAndFree(content) && m_director->cue(content, 0))
        return;
    m_director->clearCue(content);
}

void Show::forgetOpenCue(const QString &claimId)
{
    QList<QString> contents;
    for (auto it = m_openCues.cbegin(); it != m_openCues.cend(); ++it) {
        if (it->claimId == claimId)
            contents.append(it.key());
    }
    for (const QString &content : std::as_const(contents))
        resetOpenCue(content);
}

bool Show::cuesReady(quint64 groupId, const QList<Agenda::Op> &ops, Timing timing)
{
    const GroupView view = viewOf(ops);
    const qint64 now = m_scheduler.nowNs();
    const auto existing = m_reveals.constFind(groupId);
    const bool hasReveal = existing != m_reveals.cend();
    qint64 start = hasReveal ? existing->startNs : groupStartNs(view.videoOutputs, timing);

    QHash<QString, Claim> claims;
    std::vector<ctl::Claim> batch;
    for (const Agenda::Op &op : ops) {
        if (!op.isSubmit())
            continue;
        claims.insert(op.claimId, op.claim);
        batch.push_back(toLedger(op.claim, start));
    }
    std::vector<std::string> releasedIds;
    for (const QString &id : view.released)
        releasedIds.push_back(id.toStdString());
    const ctl::Outcome outcome = m_ledger->preview(batch, releasedIds, start);

    const qint64 fresh = groupStartNs(view.videoOutputs, timing);
    start = hasReveal ? existing->startNs : fresh;

    QList<QString> leaving;
    for (const ctl::ClaimTransition &entry : outcome.revoked) {
        if (!entry.stillLive)
            leaving.append(QString::fromStdString(entry.claimId));
    }

    // Content to the claim it is cued for, in the order first needed.
    QList<std::pair<QString, QString>> needed;
    const auto need = [&needed](const QString &content, const QString &claimId) {
        const bool listed = std::any_of(needed.cbegin(), needed.cend(),
                                        [&content](const auto &cue) { return cue.first == content; });
        if (!listed)
            needed.append({content, claimId});
    };
    for (const ctl::ClaimTransition &entry : outcome.granted) {
        const QString claimId = QString::fromStdString(entry.claimId);
        const auto own = claims.constFind(claimId);
        if (own != claims.cend()) {
            if (own->source.kind != SourceSpec::Media)
                continue;
            const QString content = contentOf(own->source);
            if (!m_director->hasStarted(content)) {
                const qint64 want = own->startOffsetNs + (own->timing.now ? 0 : start - own->timing.atNs);
                const bool wantsCue = own->startOffsetNs != 0 || m_director->cuedPosition(content).has_value();
                if (wantsCue && want != 0 && freshAndFree(content) && !drawnByAnother(claimId, content, {}))
                    need(content, claimId);
                continue;
            }
            if (m_director->selected(content) || drawnByAnother(claimId, content, leaving))
                continue;
            if (!m_director->pictureInUse(content, &view.videoOutputs)) {
                if (!m_director->pictureInUse(content, nullptr))
                    need(content, claimId);
                continue;
            }
            // Still pictured on the group's own outputs: wait for it, but
            // not for ever.
            const qint64 deadline = m_revealDeadlines.value(groupId, now + kPictureWaitNs);
            m_revealDeadlines.insert(groupId, deadline);
            if (now >= deadline)
                continue;
            lookAgainAt(deadline);
            return false;
        }
        const auto live = m_live.constFind(claimId);
        if (live == m_live.cend() || view.released.contains(claimId) || live->granted)
            continue;
        const QString content = contentOf(live->claim.source);
        const bool wantsCue = live->everGranted
                                  ? live->claim.reaction.onRevoke == ctl::ReactionPolicy::RunOn
                                  : (planPositionNs(*live, start) != 0 || m_director->hasStarted(content));
        if (wantsCue && !m_director->pictureInUse(content, nullptr) && !drawnByAnother(claimId, content, leaving))
            need(content, claimId);
    }
    m_revealDeadlines.remove(groupId);

    if (needed.isEmpty()) {
        dropReveal(groupId);
        return true;
    }

    Reveal reveal;
    if (hasReveal) {
        reveal = m_reveals.value(groupId);
    } else {
        reveal.startNs = start;
        for (const auto &[content, claimId] : std::as_const(needed)) {
            const auto open = m_openCues.constFind(content);
            if (open != m_openCues.cend() && open->claimId == claimId) {
                reveal.startNs = open->startNs;
                reveal.cuedAtNs = open->cuedAtNs;
            }
        }
    }
    for (const auto &cue : std::as_const(needed))
        m_openCues.remove(cue.first);
    reveal.claims = claims;

    for (const auto &[content, claimId] : std::as_const(needed)) {
        if (reveal.contents.contains(content))
            continue;
        reveal.contents.append(content);
        reveal.cueClaims.insert(content, claimId);
        const qint64 position = cuePositionNs(reveal, claimId, reveal.startNs);
        if (m_director->cuedPosition(content) == position) {
            reveal.pending.append(content);
            continue;
        }
        reveal.cuedAtNs = now;
        if (m_director->cue(content, position))
            reveal.pending.append(content);
    }

    QList<QString> kept;
    for (const QString &content : std::as_const(reveal.pending)) {
        const bool stillNeeded = std::any_of(needed.cbegin(), needed.cend(),
                                             [&content](const auto &cue) { return cue.first == content; });
        if (stillNeeded && m_director->cuedPosition(content).has_value())
            kept.append(content);
        else
            m_director->clearCue(content);
    }
    reveal.pending = kept;

    bool result = true;
    if (std::any_of(reveal.pending.cbegin(), reveal.pending.cend(),
                    [&](const QString &content) { return !cueHeld(reveal, content); })) {
        result = false;
    } else if (!reveal.pending.isEmpty() && reveal.startNs < fresh) {
        // The planned start has been missed: plan a later one.
        recue(reveal, view.videoOutputs, timing);
        result = reveal.pending.isEmpty();
    }
    m_reveals.insert(groupId, reveal);
    return result;
}

bool Show::confirmStart(quint64 groupId, const QList<Agenda::Op> &ops, Timing timing)
{
    const auto found = m_reveals.find(groupId);
    if (found == m_reveals.end() || found->pending.isEmpty())
        return true;
    const GroupView view = viewOf(ops);
    if (found->startNs >= groupStartNs(view.videoOutputs, timing))
        return true;
    Reveal reveal = *found;
    recue(reveal, view.videoOutputs, timing);
    m_reveals.insert(groupId, reveal);
    return reveal.pending.isEmpty();
}

void Show::recue(Reveal &reveal, const QList<ctl::OutputId> &videoOutputs, Timing timing)
{
    const qint64 now = m_scheduler.nowNs();
    const qint64 tick = framePeriodNs(videoOutputs);
    const qint64 lead = std::max({now - reveal.cuedAtNs, 2 * reveal.leadNs, tick});
    reveal.leadNs = lead;

    qint64 start = timing.now ? 0 : timing.atNs;
    if (!videoOutputs.isEmpty()) {
        start = m_ledger->nextPresentNs(std::vector<ctl::OutputId>(videoOutputs.cbegin(), videoOutputs.cend()),
                                        std::max(m_scheduler.counterNs(), now + lead) + tick);
        if (!timing.now)
            start = std::max(start, timing.atNs);
    }
    reveal.startNs = start;
    reveal.cuedAtNs = now;

    const QList<QString> pending = std::exchange(reveal.pending, {});
    for (const QString &content : pending) {
        const qint64 position = cuePositionNs(reveal, reveal.cueClaims.value(content), start);
        if (m_director->cue(content, position))
            reveal.pending.append(content);
    }
}

void Show::dropReveal(quint64 groupId)
{
    m_revealDeadlines.remove(groupId);
    const auto found = m_reveals.constFind(groupId);
    if (found == m_reveals.cend())
        return;
    const QList<QString> contents = found->contents;
    m_reveals.remove(groupId);
    for (const QString &content : contents)
        m_director->clearCue(content);
}

} // namespace show
