#pragma once

#include "engine/bridge/PassSpan.h"
#include "engine/ctl/Claim.h"
#include "engine/ctl/OutputId.h"
#include "engine/show/Agenda.h"
#include "engine/show/Claim.h"
#include "engine/show/ClockBook.h"
#include "engine/show/OverlayClock.h"
#include "engine/show/LayerSet.h"
#include "engine/show/OverlaySnapshot.h"
#include "engine/show/ShowScheduler.h"
#include "engine/show/SourceSpec.h"
#include "engine/show/Timing.h"
#include "engine/timeline/PresentedSpan.h"
#include "engine/transitions/TransitionSpec.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace clk {
class ClockService;
}
namespace ctl {
class VideoOutput;
}
namespace engine {
class AudioBridge;
class AudioBridgeOutput;
class VideoEngine;
} // namespace engine

namespace show {

class LayerHiders;
class OverlaySource;
class SourceDirector;
class SwitchLedger;

// The one object through which every feature puts media on the venue's
// outputs. Show cores submit claims and ask for releases, pauses, audio
// routing and layer hides; the show answers with signals about what went on
// and off air, what failed and when sources end.
//
// Inside it owns the scheduler, the source director, the switch ledger, the
// layer hiders and the agenda, which never call each other: the show fills
// their callbacks and alone ties them together. It lives on the show thread;
// the posted operations may be called from any thread and hop there (in call
// order per calling thread), everything else is show thread only. The posted
// operations are virtual so that a feature's core can be tested against a
// recording double.
class Show : public QObject
{
    Q_OBJECT

public:
    // None of them is owned; any may be null.
    struct Deps
    {
        engine::VideoEngine *video = nullptr;
        engine::AudioBridge *audio = nullptr;
        ctl::VideoOutput *output = nullptr; // the canvases' switchboard
        const clk::ClockService *clockService = nullptr;
        OverlaySource *overlays = nullptr;
    };

    // One applied claim, until it ends.
    struct Live
    {
        Claim claim; // as applied
        // When the source stands at the claim's start offset; moved later by
        // every pause.
        qint64 startNs = 0;
        bool everGranted = false;
        bool granted = false; // holds outputs now
        qint64 pausedAtNs = 0;
        bool paused = false;
        std::optional<qint64> audioPosAtPauseNs;
        int loopAtPause = 0;
        qint64 appliedAtNs = 0; // the start its group was applied for
        bool started = false; // an on-air report came
        bool awaitingAir = false; // first switch under way
        qint64 audioAirNs = 0;
        std::optional<qint64> pendingAudioEndNs;
        std::optional<qint64> endKnownNs; // last told through sourceEndKnown
    };

    // A release applied for a time still ahead.
    struct AppliedRelease
    {
        QList<ctl::OutputId> videoOutputs;
        QList<ctl::OutputId> busOutputs;
        QString content;
        qint64 atNs = 0;
    };

    // What one agenda group touches.
    struct GroupView
    {
        QList<QString> released; // claim ids, once each, in op order
        QList<ctl::OutputId> videoOutputs; // once each, first seen first
    };

    // A group whose start waits for cues.
    struct Reveal
    {
        QHash<QString, QString> cueClaims; // content to the claim it is cued for
        QHash<QString, Claim> claims; // the group's submits as last seen
        QList<QString> pending; // cues issued and still awaited
        QList<QString> contents; // every content cued for it, in order
        qint64 startNs = 0;
        qint64 cuedAtNs = 0;
        qint64 leadNs = 0;
    };

    // A cue made when a group was opened ahead of its time.
    struct OpenCue
    {
        QString claimId;
        qint64 startNs = 0;
        qint64 cuedAtNs = 0;
    };

    // A bus report that is due later than it was booked.
    struct AudioAir
    {
        QString claimId;
        QList<QString> keys;
        qint64 atNs = 0;
        bool onAir = true;
        bool held = false; // waits for a resume, no wake-up armed
        quint64 wakeId = 0;
    };

    // An entry or exit of a claim, handed to the layer hiders once the
    // ledger is done.
    struct HiderReport
    {
        QString claimId;
        qint64 atNs = 0;
        qint64 transitionNs = 0;
        bool entered = true;
    };

    // Ordinary claims stay below the layer band the show keeps for itself.
    static constexpr int kHighestOrdinaryPriority = 2147483645;
    // One frame at 60 Hz, for outputs that report no frame period.
    static constexpr qint64 kFallbackFrameNs = 16'666'667;
    // How long a group waits for a picture another output still shows.
    static constexpr qint64 kPictureWaitNs = 3'000'000'000;

    explicit Show(Deps deps, QObject *parent = nullptr);
    ~Show() override;

    Show(const Show &) = delete;
    Show &operator=(const Show &) = delete;

    // Show thread only.
    ShowScheduler &clock() { return m_scheduler; }
    // Fixed at construction; any thread.
    const clk::ClockService *clockService() const { return m_clockService; }
    void setSectionResolver(std::function<QList<QString>(const QString &canvasId)> fn);
    void setTransitionResolver(std::function<transitions::TransitionSpec(const ctl::OutputId &output)> fn);
    // After the venue's canvases, zones or buses changed.
    void refreshOutputs();
    // The layer band's own claims, without the priority clamp.
    void submitLayerClaims(const QList<Claim> &claims);
    // Something settled: forward due switches and let the agenda look again.
    void settled();

    // Posted operations.
    virtual void submit(const QList<Claim> &claims);
    virtual void release(const QString &claimId, Timing timing, std::optional<int> fadeMs = std::nullopt);
    // Releases what then wins the outputs among claims whose ids begin with
    // the prefix (every winner for an empty one).
    virtual void releaseWinnersOn(const QList<ctl::OutputId> &outputs, const QString &prefix, Timing timing);
    virtual void pause(const QString &claimId, std::optional<int> fadeMs = std::nullopt);
    virtual void resume(const QString &claimId);
    virtual void continueFromLoop(const QString &claimId);
    virtual void routeAudio(const QString &claimId, const QList<QString> &busIds);
    virtual void setAudioPaused(const QString &claimId, bool paused, std::optional<int> fadeMs = std::nullopt);
    virtual void hideLayers(const QString &owner, const QList<QString> &canvasIds, const LayerSet &set,
                            Timing timing);
    virtual void returnLayers(const QString &owner, Timing timing);
    // Keeps a source open and cued under a hint key, for a claim to take
    // over later.
    virtual void prepare(const QString &hintKey, const SourceSpec &source);
    virtual void setOverlaySnapshot(const OverlaySnapshot &snapshot);
    // Named clocks; a change made now takes effect on the next frame the
    // live canvases present.
    virtual void defineClock(const QString &name, const ClockSpec &spec, qint64 valueNs, bool running);
    virtual void setClock(const QString &name, const ClockChange &change, Timing timing);
    virtual void removeClock(const QString &name);

signals:
    void onAir(const QString &claimId, const QList<QString> &outputKeys, qint64 atNs);
    void offAir(const QString &claimId, const QList<QString> &outputKeys, qint64 atNs);
    void sourceFailed(const QString &sourceId, const QString &reason);
    void sourceEndKnown(const QString &sourceId, qint64 endNs);
    void sourcePictureEnding(const QString &sourceId, qint64 ns);
    void sourcePlaybackStarted(const QString &sourceId, qint64 ns);
    void sourcePlaybackRestarted(const QString &sourceId, qint64 ns);
    void sourcePlaybackEnded(const QString &sourceId);
    void audioSpanPresented(const QString &audioSourceId, const timeline::PresentedSpan &span);
    void sourcePassSpan(const QString &sourceId, const engine::PassSpan &span);
    void unresolvedZone(const ctl::OutputId &zone);
    void claimRemapped(const QString &claimId, const QList<QString> &removedKeys, const QList<QString> &addedKeys);
    void claimLost(const QString &claimId);
    void clockChanged(const QString &name, qint64 atNs, bool running, qint64 valueNs);
    void clockRemoved(const QString &name);

protected:
    // Runs fn at once on the show thread, else queues it there.
    void onShowThread(std::function<void()> fn);

private:
    friend class ShowTestAccess;

    // Every step that calls the switch ledger runs inside one: what the
    // ledger reports meanwhile is handed on when the outermost one ends.
    class ControlSection
    {
    public:
        explicit ControlSection(Show &show);
        ~ControlSection();
        ControlSection(const ControlSection &) = delete;
        ControlSection &operator=(const ControlSection &) = delete;

    private:
        Show &m_show;
    };

    // Wiring.
    void relayMedia(engine::VideoEngine *video);
    void relayAudio(engine::AudioBridge *audio);
    void afterControl();
    void reportHiders();
    void forwardDueSwitches();
    void lookAgainAt(qint64 atNs);
    void lookAgain();
    qint64 lanePresentNs(const ctl::OutputId &lane) const;
    transitions::LayerAnimation layerAnimationOf(const ctl::OutputId &lane) const;
    QList<Claim> liveLayerClaims() const;

    // Applying claims.
    void submitNow(const QList<Claim> &claims, bool ordinary);
    void applyOps(quint64 groupId, const QList<Agenda::Op> &ops, Timing timing);
    GroupView viewOf(const QList<Agenda::Op> &ops) const;
    ctl::Claim toLedger(const Claim &claim, qint64 atNs) const;
    void scheduleWakes(qint64 afterNs);
    qint64 asapStartNs(const QList<ctl::OutputId> &outputs, Timing timing, qint64 notBeforeNs) const;
    qint64 framePeriodNs(const QList<ctl::OutputId> &outputs) const;
    qint64 groupStartNs(const QList<ctl::OutputId> &videoOutputs, Timing timing) const;
    bool ledgerHolds(const QString &claimId) const;

    // Cues and reveals.
    void prepareNow(const QString &key, const SourceSpec &source);
    void cueAtOpen(const Claim &claim);
    bool cuesReady(quint64 groupId, const QList<Agenda::Op> &ops, Timing timing);
    bool confirmStart(quint64 groupId, const QList<Agenda::Op> &ops, Timing timing);
    void recue(Reveal &reveal, const QList<ctl::OutputId> &videoOutputs, Timing timing);
    void dropReveal(quint64 groupId);
    bool cueHeld(const Reveal &reveal, const QString &content) const;
    bool drawnByAnother(const QString &claimId, const QString &content, const QList<QString> &leaving) const;
    bool cuedByPendingReveal(const QString &content) const;
    void forgetOpenCue(const QString &claimId);
    void resetOpenCue(const QString &content);
    bool freshAndFree(const QString &content) const;
    qint64 cuePositionNs(const Reveal &reveal, const QString &claimId, qint64 atNs) const;
    static qint64 planPositionNs(const Live &live, qint64 atNs);

    // Release, pause and continue.
    void releaseNow(const QString &claimId, Timing timing, std::optional<int> fadeMs);
    void releaseWinnersNow(const QList<ctl::OutputId> &outputs, const QString &prefix, Timing timing);
    bool withdrawUnaired(const QString &claimId, Timing timing);
    void bringReleaseForward(const QString &claimId, Timing timing);
    void pauseNow(const QString &claimId, bool pause, std::optional<int> fadeMs);
    void setAudioPausedNow(const QString &claimId, bool paused, std::optional<int> fadeMs);
    void continueNow(const QString &claimId);
    void noteFading(const QString &claimId);
    void noteUnstarted(const QString &claimId);
    void lose(const QString &claimId);
    void forget(const QString &claimId);

    // Audio air, reports and failures.
    void claimSwitching(const QString &claimId, qint64 atNs);
    void claimGranted(const QString &claimId, const QList<ctl::OutputId> &outputs);
    void claimRevoked(const QString &claimId, bool held, const QList<ctl::OutputId> &retired);
    void bookAir(const QString &claimId, const QList<ctl::OutputId> &outputs, qint64 atNs, bool onAir);
    void reportAir(const QString &claimId, const QList<QString> &keys, qint64 atNs, bool onAir);
    void armAudioAir(AudioAir &air);
    void fireAudioAir(const QString &claimId, qint64 atNs, bool onAir);
    void bringAudioAirForward(const QString &claimId, qint64 oldNs, qint64 newNs);
    void dropAudioAirs(const QString &claimId);
    bool hasPendingAudioOnAir(const QString &claimId) const;
    void reportAudioEnd(Live &live, qint64 endNs);
    bool isUnboundBus(const QString &key) const;
    void routeAudioNow(const QString &claimId, const QList<QString> &busIds);
    void onSourceFailed(const QString &sourceId, const QString &reason);
    void onAudioFailed(const QHash<QString, QString> &claims, const QString &reason);
    void onDropped(const QList<Claim> &claims, const QString &reason);
    // Drops fading entries whose audio the director no longer holds, or (with
    // requirePendingEnd) no longer holds with an end ahead.
    void pruneFading(bool requirePendingEnd);

    static QString contentOf(const SourceSpec &source);

    // Clocks.
    qint64 clockStampNs() const;
    void signalDueClocks();
    void clocksChanged();
    void armClocks();

    const clk::ClockService *m_clockService;
    OverlaySource *m_overlays;
    ShowScheduler m_scheduler;
    ClockBook m_clockBook;
    std::unique_ptr<SourceDirector> m_director;
    std::unique_ptr<engine::AudioBridgeOutput> m_audioOutput;
    std::unique_ptr<SwitchLedger> m_ledger;
    std::unique_ptr<Agenda> m_agenda;
    std::unique_ptr<LayerHiders> m_hiders;
    QList<HiderReport> m_hiderReports;
    QList<QString> m_pendingGone;

    // Applied claims and their bookkeeping.
    QHash<QString, Live> m_live;
    QHash<QString, SourceSpec> m_hints;
    QHash<QString, int> m_releaseFades;
    QHash<QString, QString> m_fading;
    bool m_withdrawing = false;
    QHash<QString, QList<QString>> m_airKeys;
    QHash<QString, QList<QString>> m_grantedKeys;
    QList<AudioAir> m_audioAirs;
    QSet<QString> m_unstarted;
    QHash<quint64, Reveal> m_reveals;
    QHash<QString, AppliedRelease> m_appliedReleases;
    QSet<QString> m_woken;
    QHash<QString, OpenCue> m_openCues;
    QHash<quint64, qint64> m_revealDeadlines;
    int m_controlDepth = 0;
    bool m_sourceReadyPending = false;

    quint64 m_lookAgainWake = 0;
    qint64 m_lookAgainAtNs = 0;
    QList<QMetaObject::Connection> m_connections;

    // The show's clocks.
    QHash<QString, ClockSegment> m_lastSignalled;
    qint64 m_signalledUpToNs = std::numeric_limits<qint64>::min();
    quint64 m_clockWake = 0;
};

} // namespace show
