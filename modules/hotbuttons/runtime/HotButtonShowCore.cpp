#include "modules/hotbuttons/runtime/HotButtonShowCore.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/clk/ClockService.h"
#include "engine/show/Show.h"
#include "modules/core/playback/PlaybackEventBus.h"

#include <QDateTime>

HotButtonShowCore::HotButtonShowCore(show::Show *show, PlaybackEventBus *bus, QObject *parent)
    : QObject(parent)
    , m_show(show)
    , m_plays(
          PlaybackSource::HotButton, [this] { return m_show ? m_show->clock().nowNs() : 0; },
          [this](qint64 ns) {
              if (m_show && m_show->clockService())
                  return static_cast<qint64>(m_show->clockService()->utcMsForMediaNs(ns));
              return QDateTime::currentMSecsSinceEpoch();
          })
{
    m_plays.setBus(bus);
    if (!show)
        return;
    connect(show, &show::Show::onAir, this, &HotButtonShowCore::onClaimOnAir);
    connect(show, &show::Show::offAir, this, &HotButtonShowCore::onClaimOffAir);
    connect(show, &show::Show::claimLost, this, &HotButtonShowCore::onShowClaimLost);
    connect(show, &show::Show::sourceFailed, this,
            [this](const QString &sourceId, const QString &) { onSourceFailed(sourceId); });
    connect(show, &show::Show::sourcePlaybackEnded, this,
            [this](const QString &sourceId) { endSource(buttonOf(sourceId), sourceId, std::nullopt); });
    connect(show, &show::Show::sourceEndKnown, this, &HotButtonShowCore::onEndKnown);
}

HotButtonShowCore::~HotButtonShowCore() = default;

QString HotButtonShowCore::slotKey(int id)
{
    return QStringLiteral("slot_%1").arg(id);
}

QString HotButtonShowCore::claimKeyOf(const QString &sourceId)
{
    return sourceId.contains(QLatin1Char(':')) ? sourceId : sourceId + QStringLiteral(":audio");
}

int HotButtonShowCore::buttonOf(const QString &id)
{
    static const QString prefix = QStringLiteral("slot_");
    if (!id.startsWith(prefix))
        return 0;
    const qsizetype colon = id.indexOf(QLatin1Char(':'), prefix.size());
    const QString number = colon < 0 ? id.mid(prefix.size()) : id.mid(prefix.size(), colon - prefix.size());
    bool ok = false;
    const int slot = number.toInt(&ok, 10);
    return ok ? slot : 0;
}

void HotButtonShowCore::setAudioBridge(engine::AudioBridge *bridge)
{
    if (!bridge)
        return;
    connect(bridge, &engine::AudioBridge::sourceStateChanged, this, &HotButtonShowCore::onAudioEdge);
}

void HotButtonShowCore::onAudioEdge(const QString &sourceId, ctl::SourceState oldState, ctl::SourceState newState)
{
    if (oldState != ctl::SourceState::Playing || newState == ctl::SourceState::Playing ||
        newState == ctl::SourceState::Paused || sourceId.contains(QLatin1Char(':')))
        return;
    endSource(buttonOf(sourceId), sourceId, std::nullopt);
}

void HotButtonShowCore::setPlan(int id, const Plan &plan)
{
    m_plans.insert(id, plan);
}

void HotButtonShowCore::trigger(int id, bool switchPage)
{
    Q_UNUSED(switchPage);
    if (m_runs.value(id).active) {
        stopFaded(id, std::nullopt, show::Timing{});
        return;
    }
    start(id);
}

QList<QString> HotButtonShowCore::openPlays(int id) const
{
    const QString prefix = slotKey(id) + QLatin1Char(':');
    QList<QString> plays;
    for (const Air &air : m_liveAirs) {
        if (air.claimId.startsWith(prefix) && !air.playId.isEmpty())
            plays << air.playId;
    }
    return plays;
}

void HotButtonShowCore::dropStaleRetiring(const QString &sourceId)
{
    // Released before they went on air and never reported since: no off-air
    // report will come to close them.
    const QString prefix = sourceId + QLatin1Char(':');
    for (auto it = m_retiringAirs.begin(); it != m_retiringAirs.end();) {
        if (!it->onAir && it->claimId.startsWith(prefix))
            it = m_retiringAirs.erase(it);
        else
            ++it;
    }
}

void HotButtonShowCore::start(int id)
{
    Run &run = m_runs[id];
    const Plan plan = m_plans.value(id);

    if (m_heldClaims.contains(id)) {
        if (m_show) {
            for (const QString &claimId : m_heldClaims.value(id))
                m_show->resume(m_submittedIds.value(claimId));
        }
        run.active = true;
        run.paused = false;
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        for (const QString &playId : openPlays(id))
            m_plays.resume(playId, nowMs);
        publish(id, QStringLiteral("resume"));
        return;
    }

    if (!m_show) {
        const bool fresh = !run.paused;
        if (fresh) {
            run.serial = ++m_runCounter;
            m_runTimings.remove(id);
            m_endedSources.remove(id);
            ++run.counter;
        }
        run.active = true;
        run.paused = false;
        publish(id, fresh ? QStringLiteral("start") : QStringLiteral("resume"));
        return;
    }

    bringReleasesForward(id, std::nullopt);
    m_pendingStops.remove(id);
    dropStaleRetiring(slotKey(id));
    run.serial = ++m_runCounter;
    m_runTimings.insert(id, plan.timings);
    QHash<QString, bool> ended;
    for (const Timing &timing : plan.timings)
        ended.insert(timing.sourceId, false);
    m_endedSources.insert(id, ended);
    const QString prefix = plan.sourceId + QLatin1Char(':');
    for (auto it = m_airedSources.begin(); it != m_airedSources.end();) {
        if (it->startsWith(prefix))
            it = m_airedSources.erase(it);
        else
            ++it;
    }

    if (plan.claims.isEmpty()) {
        run.paused = false;
        // A button that should show or sound something but has nothing to
        // put on air must not look as if it played: nothing would end it.
        if (plan.hasVisual || plan.hasAudio) {
            run.active = false;
            publish(id, QStringLiteral("inactive"));
        } else {
            run.active = true;
            ++run.counter;
            publish(id, QStringLiteral("start"));
        }
        return;
    }

    for (const show::Claim &claim : plan.claims) {
        if (claim.source.kind == show::SourceSpec::Media) {
            emit videoStartRequested();
            break;
        }
    }
    for (const auto &[claimId, canvases] : plan.sectionAddressing)
        emit sectionAddressingDeclared(claimId, canvases);

    QList<show::Claim> claims = plan.claims;
    QList<QString> held;
    const QString suffix = QStringLiteral("#%1").arg(run.serial);
    for (show::Claim &claim : claims) {
        held << claim.id;
        Air air = plan.airs.value(claim.id);
        air.claimId = claim.id;
        const QString submitted = claim.id + suffix;
        m_submittedIds.insert(claim.id, submitted);
        m_liveAirs.insert(submitted, air);
        claim.id = submitted;
    }
    m_heldClaims.insert(id, held);
    run.active = true;
    run.paused = false;
    ++run.counter;
    m_show->submit(claims);
    if (plan.fadeOthers && plan.hasAudio) {
        fadeOthers(plan.sourceId, plan.busIds);
        emit fadeOthersRequested(plan.sourceId, plan.busIds);
    }
    publish(id, QStringLiteral("start"));
}

void HotButtonShowCore::fadeOthers(const QString &starterId, const QList<QString> &busIds)
{
    QList<QPair<int, int>> stops;
    for (auto it = m_plans.cbegin(); it != m_plans.cend(); ++it) {
        const Plan &plan = it.value();
        if (plan.sourceId == starterId || !plan.letFade || !plan.hasAudio)
            continue;
        const Run run = m_runs.value(it.key());
        if (!run.active && !run.paused)
            continue;
        for (const QString &bus : plan.busIds) {
            if (!bus.isEmpty() && busIds.contains(bus)) {
                stops.append({it.key(), plan.fadeOut ? m_fadeMs : 0});
                break;
            }
        }
    }
    // Stopping inserts into the plan table; collect first.
    for (const auto &[slot, fade] : stops)
        stopFaded(slot, fade, show::Timing{});
}

void HotButtonShowCore::hint(int id, const std::optional<show::SourceSpec> &spec)
{
    m_hints.insert(id, spec);
    applyHint(id);
}

void HotButtonShowCore::applyHint(int id)
{
    if (!m_show || !m_hints.contains(id))
        return;
    if (m_heldClaims.value(id).contains(slotKey(id) + QStringLiteral(":audio"))) {
        m_deferredHints.insert(id);
        return;
    }
    if (m_deferredHints.contains(id) && m_audioLoaded.contains(id))
        return;
    m_deferredHints.remove(id);
    m_show->prepare(QStringLiteral("hb:") + slotKey(id), m_hints.value(id).value_or(show::SourceSpec{}));
}

void HotButtonShowCore::setAudioLoaded(int id, bool loaded)
{
    if (loaded) {
        m_audioLoaded.insert(id);
        return;
    }
    m_audioLoaded.remove(id);
    if (m_deferredHints.contains(id))
        applyHint(id);
}

void HotButtonShowCore::routeAudio(int id, const QList<QString> &busIds)
{
    const QString audioClaim = slotKey(id) + QStringLiteral(":audio");
    if (m_show && m_submittedIds.contains(audioClaim))
        m_show->routeAudio(m_submittedIds.value(audioClaim), busIds);
}

void HotButtonShowCore::publish(int id, const QString &effect)
{
    const Run run = m_runs.value(id);
    QVariantMap mirror;
    mirror.insert(QStringLiteral("active"), run.active);
    mirror.insert(QStringLiteral("paused"), run.paused);
    mirror.insert(QStringLiteral("counter"), run.counter);
    mirror.insert(QStringLiteral("claims"), QStringList(m_heldClaims.value(id)));
    mirror.insert(QStringLiteral("effect"), effect);
    emit stateChanged(id, mirror);
}

void HotButtonShowCore::presentSpan(const QString &sourceKey, const QString &canvasId, const PlaybackSpan &span)
{
    m_plays.router().forward(m_plays.bus(), sourceKey, canvasId, span);
}
