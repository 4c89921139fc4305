// The show's construction and wiring: the callbacks it fills for its parts,
// the relays of the engines' signals, the posted operations and the steps
// that tie the parts together after every change. Applying claims is in
// ShowApplying.cpp, cues in ShowCues.cpp, releases and pauses in
// ShowRelease.cpp, on-air reports and failures in ShowAir.cpp.
#include "engine/show/Show.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/bridge/AudioBridgeOutput.h"
#include "engine/show/LayerHiders.h"
#include "engine/show/OutputIdMetaType.h"
#include "engine/show/OverlaySource.h"
#include "engine/show/SourceDirector.h"
#include "engine/show/SwitchLedger.h"
#include "engine/video/VideoEngine.h"

#include <QMetaType>
#include <QThread>

#include <algorithm>

namespace show {
namespace {

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QList<ctl::OutputId> listOf(const std::vector<ctl::OutputId> &outputs)
{
    return QList<ctl::OutputId>(outputs.begin(), outputs.end());
}

// Queued signals carry these; registered before the first one is sent.
void registerSignalTypes()
{
    qRegisterMetaType<timeline::PresentedSpan>();
    qRegisterMetaType<engine::PassSpan>();
    registerOutputIdMetaType();
}

} // namespace

Show::ControlSection::ControlSection(Show &show)
    : m_show(show)
{
    if (m_show.m_controlDepth++ == 0)
        m_show.m_grantedKeys.clear();
}

Show::ControlSection::~ControlSection()
{
    if (--m_show.m_controlDepth == 0)
        m_show.afterControl();
}

Show::Show(Deps deps, QObject *parent)
    : QObject(parent)
    , m_clockService(deps.clockService)
    , m_overlays(deps.overlays)
    , m_scheduler(deps.clockService, this)
{
    registerSignalTypes();

    SourceDirector::Hooks director;
    director.nowNs = [this] { return m_scheduler.nowNs(); };
    director.scheduleAt = [this](qint64 atNs, std::function<void()> fn) { return m_scheduler.at(atNs, std::move(fn)); };
    director.cancelScheduled = [this](quint64 id) { m_scheduler.cancel(id); };
    director.reportReady = [this](const QString &) {
        if (m_agenda)
            m_agenda->sourceReady();
    };
    director.reportFailed = [this](const QString &sourceId, const QString &reason) {
        if (m_agenda)
            onSourceFailed(sourceId, reason);
    };
    director.reportAudioFailed = [this](const QHash<QString, QString> &claims, const QString &reason) {
        if (m_agenda)
            onAudioFailed(claims, reason);
    };
    director.reportChanged = [this] {
        if (m_agenda)
            settled();
    };

    if (deps.audio)
        m_audioOutput = std::make_unique<engine::AudioBridgeOutput>(deps.audio);
    m_director = std::make_unique<SourceDirector>(deps.video, deps.audio, deps.output, m_audioOutput.get(),
                                                  deps.overlays, std::move(director), this);

    // The director stands between the ledger and the real outputs.
    m_ledger = std::make_unique<SwitchLedger>(m_director.get(), m_audioOutput ? m_director.get() : nullptr);
    SwitchLedger::Hooks ledger;
    ledger.now = [this] { return m_scheduler.nowNs(); };
    ledger.claimSwitching = [this](const std::string &claimId, const SwitchLedger::Outputs &, std::int64_t atNs) {
        claimSwitching(text(claimId), atNs);
    };
    ledger.claimGranted = [this](const std::string &claimId, const SwitchLedger::Outputs &outputs) {
        claimGranted(text(claimId), listOf(outputs));
    };
    ledger.claimRevoked = [this](const std::string &claimId, const SwitchLedger::Outputs &, bool held,
                                 const SwitchLedger::Outputs &retired) {
        claimRevoked(text(claimId), held, listOf(retired));
    };
    ledger.onAir = [this](const std::string &claimId, const SwitchLedger::Outputs &outputs, std::int64_t atNs) {
        bookAir(text(claimId), listOf(outputs), atNs, true);
    };
    ledger.offAir = [this](const std::string &claimId, const SwitchLedger::Outputs &outputs, std::int64_t atNs) {
        bookAir(text(claimId), listOf(outputs), atNs, false);
    };
    ledger.unresolvedZone = [this](const ctl::OutputId &zone) { emit unresolvedZone(zone); };
    ledger.claimEntered = [this](const std::string &claimId, std::int64_t atNs, std::int64_t transitionNs) {
        m_hiderReports.append(HiderReport{text(claimId), atNs, transitionNs, true});
    };
    ledger.claimExited = [this](const std::string &claimId, std::int64_t atNs, std::int64_t transitionNs) {
        m_hiderReports.append(HiderReport{text(claimId), atNs, transitionNs, false});
    };
    m_ledger->setHooks(std::move(ledger));

    LayerHiders::Host hiders;
    hiders.nowNs = [this] { return m_scheduler.nowNs(); };
    hiders.asapNs = [this](const ctl::OutputId &lane) { return lanePresentNs(lane); };
    hiders.nextPresentNs = [this](const ctl::OutputId &lane, qint64 atNs) {
        return m_ledger->nextPresentNs({lane}, atNs);
    };
    hiders.tickPeriodNs = [this](const ctl::OutputId &lane) { return m_ledger->tickPeriodNs({lane}); };
    hiders.layerAnimation = [this](const ctl::OutputId &lane) { return layerAnimationOf(lane); };
    hiders.liveLayerClaims = [this] { return liveLayerClaims(); };
    hiders.isLive = [this](const QString &claimId) { return m_live.contains(claimId); };
    hiders.submit = [this](const QList<Claim> &claims) { submitNow(claims, false); };
    hiders.release = [this](const QString &claimId, Timing timing) { releaseNow(claimId, timing, std::nullopt); };
    hiders.cancelRelease = [this](const QString &claimId) {
        return m_live.contains(claimId) && m_agenda->dropRelease(claimId);
    };
    m_hiders = std::make_unique<LayerHiders>(std::move(hiders));

    Agenda::Host agenda;
    agenda.prepare = [this](const Claim &claim) {
        m_director->acquire(claim.id, claim.source, claim.outputs);
        cueAtOpen(claim);
    };
    agenda.isReady = [this](const Claim &claim) { return m_director->ready(claim.source); };
    agenda.cuesReady = [this](quint64 groupId, const QList<Agenda::Op> &ops, Timing timing) {
        return cuesReady(groupId, ops, timing);
    };
    agenda.confirmStart = [this](quint64 groupId, const QList<Agenda::Op> &ops, Timing timing) {
        return confirmStart(groupId, ops, timing);
    };
    agenda.apply = [this](quint64 groupId, const QList<Agenda::Op> &ops, Timing timing) {
        applyOps(groupId, ops, timing);
    };
    agenda.liveOutputs = [this](const QString &claimId) {
        const auto live = m_live.constFind(claimId);
        return live == m_live.cend() ? QList<ctl::OutputId>() : live->claim.outputs;
    };
    agenda.dropped = [this](const QList<Agenda::Op> &ops, const QString &reason) {
        QList<Claim> claims;
        for (const Agenda::Op &op : ops) {
            if (!op.release)
                claims.append(op.claim);
        }
        onDropped(claims, reason);
    };
    m_agenda = std::make_unique<Agenda>(m_scheduler, std::move(agenda));

    relayMedia(deps.video);
    relayAudio(deps.audio);
}

Show::~Show()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();

    for (quint64 wake : {m_lookAgainWake, m_clockWake}) {
        if (wake)
            m_scheduler.cancel(wake);
    }
    m_lookAgainWake = 0;
    m_clockWake = 0;
    for (const AudioAir &air : std::as_const(m_audioAirs)) {
        if (air.wakeId)
            m_scheduler.cancel(air.wakeId);
    }
    m_audioAirs.clear();

    m_agenda.reset();
    // Nothing the ledger does while it goes may reach the show.
    m_ledger->setHooks({});
    m_ledger.reset();

    m_lastSignalled.clear();
    m_clockBook = ClockBook();
    m_live.clear();
    m_hints.clear();
    m_reveals.clear();
    m_openCues.clear();

    m_hiders.reset();
    m_audioOutput.reset();
    m_director.reset();
    // The scheduler, a member, goes last: its pending callbacks unrun.
}

void Show::relayMedia(engine::VideoEngine *video)
{
    if (!video)
        return;
    using engine::VideoEngine;
    // Engine content ids become the show's source ids; a content the show did
    // not open is not reported.
    const auto sourceOf = [this](const QString &id) { return m_director->sourceIdOf(id); };
    m_connections << connect(video, &VideoEngine::sourceEndKnown, this, [this, sourceOf](const QString &id, qint64 ns) {
        const QString source = sourceOf(id);
        if (source.isEmpty())
            return;
        m_director->noteEndKnown(id);
        emit sourceEndKnown(source, ns);
    });
    m_connections << connect(video, &VideoEngine::sourcePictureEnding, this,
                             [this, sourceOf](const QString &id, qint64 ns) {
                                 const QString source = sourceOf(id);
                                 if (!source.isEmpty() && !m_director->endKnown(id))
                                     emit sourcePictureEnding(source, ns);
                             });
    m_connections << connect(video, &VideoEngine::sourcePlaybackStarted, this,
                             [this, sourceOf](const QString &id, qint64 ns) {
                                 const QString source = sourceOf(id);
                                 if (!source.isEmpty())
                                     emit sourcePlaybackStarted(source, ns);
                             });
    m_connections << connect(video, &VideoEngine::sourcePlaybackRestarted, this,
                             [this, sourceOf](const QString &id, qint64 ns) {
                                 const QString source = sourceOf(id);
                                 if (!source.isEmpty())
                                     emit sourcePlaybackRestarted(source, ns);
                             });
    const auto passSpanOf = [this, video, sourceOf](const QString &id) {
        const QString source = sourceOf(id);
        if (source.isEmpty())
            return;
        if (const std::optional<engine::PassSpan> span = video->sourcePassSpan(id))
            emit sourcePassSpan(source, *span);
    };
    m_connections << connect(video, &VideoEngine::sourceOpened, this,
                             [passSpanOf](const QString &id, bool ok, const QString &) {
                                 if (ok)
                                     passSpanOf(id);
                             });
    // After the start's own relay, so a start is told before its pass.
    m_connections << connect(video, &VideoEngine::sourcePlaybackStarted, this,
                             [passSpanOf](const QString &id, qint64) { passSpanOf(id); });
    m_connections << connect(video, &VideoEngine::sourcePlaybackEnded, this, [this, sourceOf](const QString &id) {
        const QString source = sourceOf(id);
        if (!source.isEmpty())
            emit sourcePlaybackEnded(source);
    });
}

void Show::relayAudio(engine::AudioBridge *audio)
{
    if (!audio)
        return;
    using engine::AudioBridge;
    m_connections << connect(audio, &AudioBridge::sourceSpanPresented, this,
                             [this](const QString &id, const timeline::PresentedSpan &span) {
                                 if (m_director->holdsAudio(id))
                                     emit audioSpanPresented(id, span);
                             });
    const auto passSpanOf = [this, audio](const QString &id) {
        if (!m_director->holdsAudio(id))
            return;
        if (const std::optional<engine::PassSpan> span = audio->sourcePassSpan(id))
            emit sourcePassSpan(id, *span);
    };
    m_connections << connect(audio, &AudioBridge::sourceStateChanged, this,
                             [passSpanOf](const QString &id, ctl::SourceState, ctl::SourceState) { passSpanOf(id); });
    m_connections << connect(audio, &AudioBridge::sourceLoopStateUpdated, this,
                             [passSpanOf](const QString &id, int, bool) { passSpanOf(id); });
}

void Show::onShowThread(std::function<void()> fn)
{
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// --- queries and settings -------------------------------------------------------------

void Show::setSectionResolver(std::function<QList<QString>(const QString &canvasId)> fn)
{
    if (!fn) {
        m_ledger->setSectionResolver({});
        return;
    }
    m_ledger->setSectionResolver([fn = std::move(fn)](const std::string &canvasId) {
        std::vector<std::string> sections;
        for (const QString &section : fn(text(canvasId)))
            sections.push_back(section.toStdString());
        return sections;
    });
}

void Show::setTransitionResolver(std::function<transitions::TransitionSpec(const ctl::OutputId &output)> fn)
{
    m_ledger->setTransitionResolver(std::move(fn));
}

void Show::refreshOutputs()
{
    ControlSection section(*this);
    m_ledger->refreshOutputs();
}

void Show::submitLayerClaims(const QList<Claim> &claims)
{
    submitNow(claims, false);
}

// --- posted operations ------------------------------------------------------------------

void Show::submit(const QList<Claim> &claims)
{
    onShowThread([this, claims] { submitNow(claims, true); });
}

void Show::release(const QString &claimId, Timing timing, std::optional<int> fadeMs)
{
    onShowThread([this, claimId, timing, fadeMs] {
        releaseNow(claimId, timing, fadeMs);
        m_hiders->releasing(claimId, timing);
    });
}

void Show::releaseWinnersOn(const QList<ctl::OutputId> &outputs, const QString &prefix, Timing timing)
{
    onShowThread([this, outputs, prefix, timing] { releaseWinnersNow(outputs, prefix, timing); });
}

void Show::pause(const QString &claimId, std::optional<int> fadeMs)
{
    onShowThread([this, claimId, fadeMs] { pauseNow(claimId, true, fadeMs); });
}

void Show::resume(const QString &claimId)
{
    onShowThread([this, claimId] { pauseNow(claimId, false, std::nullopt); });
}

void Show::continueFromLoop(const QString &claimId)
{
    onShowThread([this, claimId] { continueNow(claimId); });
}

void Show::routeAudio(const QString &claimId, const QList<QString> &busIds)
{
    onShowThread([this, claimId, busIds] { routeAudioNow(claimId, busIds); });
}

void Show::setAudioPaused(const QString &claimId, bool paused, std::optional<int> fadeMs)
{
    onShowThread([this, claimId, paused, fadeMs] { setAudioPausedNow(claimId, paused, fadeMs); });
}

void Show::hideLayers(const QString &owner, const QList<QString> &canvasIds, const LayerSet &set, Timing timing)
{
    onShowThread([this, owner, canvasIds, set, timing] { m_hiders->hide(owner, canvasIds, set, timing); });
}

void Show::returnLayers(const QString &owner, Timing timing)
{
    onShowThread([this, owner, timing] { m_hiders->returnLanes(owner, timing); });
}

void Show::prepare(const QString &hintKey, const SourceSpec &source)
{
    onShowThread([this, hintKey, source] { prepareNow(hintKey, source); });
}

void Show::setOverlaySnapshot(const OverlaySnapshot &snapshot)
{
    onShowThread([this, snapshot] {
        if (m_overlays)
            m_overlays->setSnapshot(snapshot);
    });
}

// --- tying the parts together -----------------------------------------------------------

void Show::afterControl()
{
    reportHiders();
    forwardDueSwitches();
    if (m_sourceReadyPending) {
        m_sourceReadyPending = false;
        m_agenda->sourceReady();
    }
}

void Show::reportHiders()
{
    // Reports raised while the hiders work collect for the next turn.
    while (!m_hiderReports.isEmpty() || !m_pendingGone.isEmpty()) {
        const QList<HiderReport> reports = std::exchange(m_hiderReports, {});
        const QList<QString> gone = std::exchange(m_pendingGone, {});
        for (const HiderReport &report : reports) {
            if (report.entered)
                m_hiders->entered(report.claimId, report.atNs, report.transitionNs);
            else
                m_hiders->left(report.claimId, report.atNs, report.transitionNs);
        }
        for (const QString &claimId : gone)
            m_hiders->gone(claimId);
    }
}

void Show::forwardDueSwitches()
{
    const std::optional<std::int64_t> due = m_ledger->nextForwardDueNs();
    if (!due)
        return;
    const qint64 now = m_scheduler.nowNs();
    if (now >= *due) {
        // The section's end comes back here for what became due meanwhile.
        ControlSection section(*this);
        m_ledger->forwardDue(now);
        return;
    }
    lookAgainAt(*due);
}

void Show::lookAgainAt(qint64 atNs)
{
    // One wake-up serves every wish: only an earlier one moves it.
    if (m_lookAgainWake != 0 && atNs >= m_lookAgainAtNs)
        return;
    m_scheduler.cancel(m_lookAgainWake);
    m_lookAgainAtNs = atNs;
    m_lookAgainWake = m_scheduler.at(atNs, [this] { lookAgain(); });
}

void Show::lookAgain()
{
    m_lookAgainWake = 0;
    forwardDueSwitches();
    m_agenda->sourceReady();
}

void Show::settled()
{
    if (m_controlDepth > 0) {
        m_sourceReadyPending = true;
        return;
    }
    forwardDueSwitches();
    m_agenda->sourceReady();
}

qint64 Show::lanePresentNs(const ctl::OutputId &lane) const
{
    std::int64_t tick = m_ledger->tickPeriodNs({lane});
    if (tick < 1)
        tick = kFallbackFrameNs;
    return m_ledger->nextPresentNs({lane}, std::max(m_scheduler.nowNs(), m_scheduler.counterNs()) + tick);
}

transitions::LayerAnimation Show::layerAnimationOf(const ctl::OutputId &lane) const
{
    const Live *top = nullptr;
    for (const Live &live : m_live) {
        const Claim &claim = live.claim;
        if (claim.source.kind != SourceSpec::Overlay || !claim.outputs.contains(lane) ||
            claim.owner.startsWith(QLatin1String("show:")))
            continue;
        if (!top || claim.priority > top->claim.priority)
            top = &live;
    }
    return top ? top->claim.source.layerOut : transitions::LayerAnimation{};
}

QList<Claim> Show::liveLayerClaims() const
{
    QList<Claim> claims;
    for (const Live &live : m_live) {
        const Claim &claim = live.claim;
        const bool onLayer = std::any_of(claim.outputs.cbegin(), claim.outputs.cend(),
                                         [](const ctl::OutputId &o) { return o.kind == ctl::OutputId::Layer; });
        if (claim.source.kind == SourceSpec::Overlay && onLayer)
            claims.append(claim);
    }
    return claims;
}

QString Show::contentOf(const SourceSpec &source)
{
    return SourceDirector::contentOf(source);
}

} // namespace show
