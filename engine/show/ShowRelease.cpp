// Ending claims and changing their playback: releases (taking back a pending
// claim, withdrawing one that has not aired, bringing an applied release
// forward, or an ordinary release op), pauses and resumes, audio-only
// pauses, playing on past a loop, and losing or forgetting a claim.
#include "engine/show/Show.h"

#include "engine/show/LayerHiders.h"
#include "engine/show/SourceDirector.h"
#include "engine/show/SwitchLedger.h"

#include <algorithm>

namespace show {
namespace {

QList<ctl::OutputId> videoOutputsOf(const QList<ctl::OutputId> &outputs)
{
    QList<ctl::OutputId> out;
    for (const ctl::OutputId &output : outputs) {
        if (output.kind != ctl::OutputId::Bus && !out.contains(output))
            out.append(output);
    }
    return out;
}

} // namespace

void Show::releaseNow(const QString &claimId, Timing timing, std::optional<int> fadeMs)
{
    if (fadeMs)
        m_releaseFades.insert(claimId, *fadeMs);
    else
        m_releaseFades.remove(claimId);

    if (!m_live.contains(claimId)) {
        if (m_agenda->withdraw(claimId, timing)) {
            m_releaseFades.remove(claimId);
            m_director->release(claimId, QString());
            forgetOpenCue(claimId);
            m_hiders->gone(claimId);
            return;
        }
        if (m_appliedReleases.contains(claimId)) {
            bringReleaseForward(claimId, timing);
            return;
        }
    }
    if (withdrawUnaired(claimId, timing))
        return;
    if (m_live.contains(claimId) || m_agenda->hasPendingSubmit(claimId))
        m_agenda->release(claimId, timing);
}

// An applied claim whose switch is still ahead and that has not aired is
// taken back from the ledger, so it never comes on air at all.
bool Show::withdrawUnaired(const QString &claimId, Timing timing)
{
    const auto found = m_live.constFind(claimId);
    if (found == m_live.cend() || timing.now || found->claim.timing.now || found->started ||
        timing.atNs > found->claim.timing.atNs)
        return false;
    const QList<ctl::OutputId> video = videoOutputsOf(found->claim.outputs);
    const qint64 t = found->appliedAtNs;
    const qint64 now = m_scheduler.nowNs();
    // Too late when the earliest switch on its outputs comes after its time.
    if (now >= t || (!video.isEmpty() && asapStartNs(video, Timing{}, now) > t))
        return false;

    m_live.remove(claimId);
    m_releaseFades.remove(claimId);
    m_woken.remove(claimId);
    m_airKeys.remove(claimId);
    dropAudioAirs(claimId);
    m_withdrawing = true;
    m_hiders->withdrawing(claimId);
    {
        ControlSection section(*this);
        m_ledger->applyBatch({}, {claimId.toStdString()}, t);
    }
    m_withdrawing = false;
    m_director->release(claimId, QString());
    scheduleWakes(t);
    m_hiders->gone(claimId);
    return true;
}

void Show::bringReleaseForward(const QString &claimId, Timing timing)
{
    m_releaseFades.remove(claimId);
    AppliedRelease &applied = m_appliedReleases[claimId];
    const qint64 now = m_scheduler.nowNs();
    qint64 atNs = timing.atNs;
    if (timing.now) {
        atNs = applied.videoOutputs.isEmpty()
                   ? now
                   : m_ledger->nextPresentNs(
                         std::vector<ctl::OutputId>(applied.videoOutputs.cbegin(), applied.videoOutputs.cend()),
                         std::max(m_scheduler.counterNs(), now) + framePeriodNs(applied.videoOutputs));
    }
    // A release only ever comes earlier.
    if (atNs < 1 || atNs >= applied.atNs)
        return;
    const qint64 oldNs = applied.atNs;
    applied.atNs = atNs;
    const QString content = applied.content;
    {
        ControlSection section(*this);
        m_ledger->bringForward(claimId.toStdString(), oldNs, atNs);
    }
    if (!content.isEmpty())
        m_director->bringYieldForward(content, atNs);
    bringAudioAirForward(claimId, oldNs, atNs);
    scheduleWakes(atNs);
}

void Show::releaseWinnersNow(const QList<ctl::OutputId> &outputs, const QString &prefix, Timing timing)
{
    m_agenda->sweep(outputs, prefix, timing);
}

void Show::noteFading(const QString &claimId)
{
    pruneFading(false);
    const auto live = m_live.constFind(claimId);
    if (live != m_live.cend() && live->claim.source.kind == SourceSpec::Audio)
        m_fading.insert(claimId, live->claim.source.id);
}

void Show::noteUnstarted(const QString &claimId)
{
    const auto live = m_live.constFind(claimId);
    if (live == m_live.cend() || live->started || hasPendingAudioOnAir(claimId))
        return;
    m_unstarted.insert(claimId);
    dropAudioAirs(claimId);
}

void Show::forget(const QString &claimId)
{
    noteFading(claimId);
    const auto live = m_live.constFind(claimId);
    if (live != m_live.cend() && !live->started)
        m_unstarted.insert(claimId);
    dropAudioAirs(claimId);
    m_releaseFades.remove(claimId);
    m_live.remove(claimId);
    m_appliedReleases.remove(claimId);
    m_woken.remove(claimId);
    m_airKeys.remove(claimId);
    m_grantedKeys.remove(claimId);
    m_director->release(claimId, QString());
    forgetOpenCue(claimId);
}

void Show::lose(const QString &claimId)
{
    forget(claimId);
    if (m_controlDepth < 1)
        m_hiders->gone(claimId);
    else
        m_pendingGone.append(claimId);
    if (!LayerHiders::isHideClaim(claimId))
        emit claimLost(claimId);
}

void Show::pauseNow(const QString &claimId, bool pause, std::optional<int> fadeMs)
{
    const auto found = m_live.find(claimId);
    if (found == m_live.end() || found->paused == pause)
        return;
    const QString content = contentOf(found->claim.source);
    const qint64 now = m_scheduler.nowNs();

    if (pause) {
        found->pausedAtNs = now;
        found->paused = true;
        found->audioPosAtPauseNs = m_director->audioPositionNs(content);
        found->loopAtPause = m_director->audioLoopIteration(content);
        m_director->pause({content}, fadeMs);
        // Reports due during the pause wait for the resume.
        for (AudioAir &air : m_audioAirs) {
            if (air.claimId != claimId || !air.onAir || air.held)
                continue;
            m_scheduler.cancel(air.wakeId);
            air.wakeId = 0;
            air.held = true;
        }
        return;
    }

    const qint64 pausedAtNs = found->pausedAtNs;
    found->paused = false;
    found->startNs += now - pausedAtNs;
    qint64 extraNs = 0;
    if (found->audioPosAtPauseNs) {
        const qint64 position = *std::exchange(found->audioPosAtPauseNs, std::nullopt);
        // The audio kept playing through its fade-out, at its tempo.
        extraNs = m_director->audioPlayedSinceNs(content, position, found->loopAtPause) * 100 /
                  std::max(found->claim.source.tempoPercent, 1);
    }
    const QString sourceId = found->claim.source.id;
    m_director->resume({content});

    QList<AudioAir> held;
    for (auto it = m_audioAirs.begin(); it != m_audioAirs.end();) {
        if (it->claimId == claimId && it->held) {
            held.append(*it);
            it = m_audioAirs.erase(it);
        } else {
            ++it;
        }
    }
    for (AudioAir air : std::as_const(held)) {
        air.atNs = std::max(air.atNs, now);
        for (auto it = m_audioAirs.begin(); it != m_audioAirs.end();) {
            if (it->claimId != claimId || it->onAir || it->held || it->atNs > air.atNs) {
                ++it;
                continue;
            }
            const QList<QString> common = it->keys;
            for (const QString &key : common) {
                if (air.keys.removeAll(key) > 0)
                    it->keys.removeAll(key);
            }
            if (it->keys.isEmpty()) {
                m_scheduler.cancel(it->wakeId);
                it = m_audioAirs.erase(it);
            } else {
                ++it;
            }
        }
        if (air.keys.isEmpty())
            continue;
        if (air.atNs > now) {
            m_audioAirs.append(air);
            armAudioAir(m_audioAirs.last());
        } else {
            reportAir(claimId, air.keys, air.atNs, air.onAir);
        }
    }

    // The end moves by the part of the pause after the audio went on air,
    // less what the audio played while it faded out.
    const auto live = m_live.find(claimId);
    if (live == m_live.end() || !live->endKnownNs)
        return;
    const qint64 a = std::max(now, live->audioAirNs);
    const qint64 b = std::max(pausedAtNs, live->audioAirNs) + extraNs;
    if (a - b >= 1) {
        *live->endKnownNs += a - b;
        emit sourceEndKnown(sourceId, *live->endKnownNs);
    }
}

void Show::setAudioPausedNow(const QString &claimId, bool paused, std::optional<int> fadeMs)
{
    const auto live = m_live.constFind(claimId);
    if (live != m_live.cend())
        m_director->setAudioPaused(contentOf(live->claim.source), paused, fadeMs);
}

void Show::continueNow(const QString &claimId)
{
    const auto live = m_live.constFind(claimId);
    if (live == m_live.cend())
        return;
    const QString content = contentOf(live->claim.source);
    m_director->continueFromLoop({content});
    const auto after = m_live.find(claimId);
    if (after == m_live.end() || !after->started || after->paused)
        return;
    if (const std::optional<qint64> end = m_director->audioEndNs(content, m_scheduler.nowNs(), true)) {
        after->endKnownNs = end;
        emit sourceEndKnown(after->claim.source.id, *end);
    }
}

} // namespace show
