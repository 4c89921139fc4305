#pragma once

#include "engine/ctl/SourceState.h"
#include "engine/show/Claim.h"
#include "engine/show/SourceSpec.h"
#include "engine/show/Timing.h"
#include "modules/core/playback/PlayRows.h"
#include "modules/hotbuttons/runtime/OverlayEffect.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class PlaybackEventBus;
struct PlaybackSpan;

namespace engine {
class AudioBridge;
}
namespace show {
class Show;
}

// The show-thread half of the hot buttons: one run per slot, its claims
// submitted to the show under "<built id>#<run serial>", the show's reports
// followed back, proof-of-play rows kept for its claims, and every change of
// a slot reported to the manager as a state mirror. Without a show it only
// keeps state. Show thread only; nothing is locked.
class HotButtonShowCore : public QObject
{
    Q_OBJECT

public:
    // The proof-of-play record of one claim.
    struct Air
    {
        QString claimId; // as built
        // Where the claim's play is bound in the span router: the claim id
        // for a picture, slot_N for the audio claim.
        QString sourceKey;
        QString mediaEntryId; // a play is opened only for an entry
        QList<QString> canvasIds;
        bool onAir = false;
        QString playId;
        PlaybackStopReason stopReason = PlaybackStopReason::Stopped;
        // Released because its source played out; its play closes as such.
        bool playedOut = false;
    };

    // One timed source of a run.
    struct Timing
    {
        QString sourceId;
        bool endsRun = false;
        bool live = false; // a live stream: its end never releases its claim
    };

    // What one press plays, built by the manager.
    struct Plan
    {
        QString sourceId; // slot_N
        QList<show::Claim> claims;
        QHash<QString, Air> airs; // by claim id as built
        QHash<QString, QString> streamSources; // stream claim ids to their stream id
        QList<QPair<QString, QList<QString>>> sectionAddressing;
        QList<Timing> timings;
        QSet<QString> endless; // claims whose media never ends by itself
        bool hasVisual = false;
        bool hasAudio = false;
        bool fadeOthers = false;
        bool letFade = false;
        bool fadeOut = false;
        bool stopOnTakeover = false;
        QList<QString> busIds;
        OverlayEffect effect;
    };

    struct Run
    {
        bool active = false;
        bool paused = false;
        int counter = 0;
        quint64 serial = 0;
    };

    HotButtonShowCore(show::Show *show, PlaybackEventBus *bus, QObject *parent = nullptr);
    ~HotButtonShowCore() override;

    void setAudioBridge(engine::AudioBridge *bridge);
    void setFadeMs(int ms) { m_fadeMs = ms; }
    void setPlan(int id, const Plan &plan);

    // Starting.
    Q_INVOKABLE void trigger(int id, bool switchPage);
    void start(int id);
    QList<QString> openPlays(int id) const;
    void fadeOthers(const QString &starterId, const QList<QString> &busIds);
    void hint(int id, const std::optional<show::SourceSpec> &spec);
    void applyHint(int id);
    void setAudioLoaded(int id, bool loaded);
    void routeAudio(int id, const QList<QString> &busIds);
    void publish(int id, const QString &effect);

    // Stopping, pausing and run ends.
    Q_INVOKABLE void stop(int id);
    void stopFaded(int id, std::optional<int> fade, show::Timing timing);
    void releaseClaim(const QString &claimId, PlaybackStopReason reason, std::optional<int> fade,
                      show::Timing timing);
    void bringReleasesForward(int id, std::optional<int> fade);
    Q_INVOKABLE void pause(int id);
    void pauseFaded(int id, int fade);
    Q_INVOKABLE void fadeOutAll();
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void pauseAll();
    void endSource(int id, const QString &sourceId, std::optional<qint64> at);
    void releaseEndedVideo(int id, const QString &sourceId, PlaybackStopReason reason, show::Timing timing);
    bool runEnded(int id) const;
    void onRunEnded(int id, std::optional<qint64> at, bool givenUp);
    bool holdsStream(int id) const;
    bool holdsEndless(int id) const;
    void continueFromLoop(int id);
    void resetCounter(int id);
    void resetRunStates(int firstId);
    void endRunsFrom(int firstId);
    void releaseStream(const QString &streamId);

    // The show's reports.
    void onClaimOnAir(const QString &claimId, const QList<QString> &outputKeys, qint64 atNs);
    void onClaimOffAir(const QString &claimId, const QList<QString> &outputKeys, qint64 atNs);
    void onShowClaimLost(const QString &claimId);
    void onSourceFailed(const QString &sourceId);
    void onEndKnown(const QString &sourceId, qint64 endNs);
    void presentSpan(const QString &sourceKey, const QString &canvasId, const PlaybackSpan &span);

    // The slot inside a claim or source id; 0 for none.
    static int buttonOf(const QString &id);

    PlayRows &plays() { return m_plays; }

signals:
    void stateChanged(int id, QVariantMap mirror);
    void fadeOthersRequested(QString starterId, QStringList busIds);
    void stopAnnounced(QString sourceId);
    void videoStartRequested();
    void sectionAddressingDeclared(QString sourceId, QStringList canvasIds);
    void videoGivenUp(int id, QString engineId, bool takenOver);
    void sourceRetired(QString sourceId);
    void runEndedNaturally(int id);

private:
    static QString slotKey(int id);
    // The claim a source's end or failure concerns: a picture's own id, or
    // the audio claim of slot_N.
    static QString claimKeyOf(const QString &sourceId);
    void onAudioEdge(const QString &sourceId, ctl::SourceState oldState, ctl::SourceState newState);
    void onSourceLost(const QString &claimId);
    void onClaimLost(const QString &claimId);
    void giveUpVideo(int id, const QString &sourceKey, bool takenOver);
    void later(const QString &submittedId, const QString &claimId, std::function<void(const QString &)> fn);
    void dropFromTimedReleases(const QString &submittedId);
    void dropStaleRetiring(const QString &sourceId);

    QPointer<show::Show> m_show;
    PlayRows m_plays;
    int m_fadeMs = 0;
    QHash<int, Plan> m_plans;
    QHash<int, Run> m_runs;
    QHash<int, QList<QString>> m_heldClaims;
    QHash<QString, QString> m_submittedIds;
    QHash<QString, Air> m_liveAirs;
    QHash<QString, Air> m_retiringAirs;
    quint64 m_runCounter = 0;
    QHash<int, std::optional<show::SourceSpec>> m_hints;
    QSet<int> m_audioLoaded;
    QSet<int> m_deferredHints;
    QHash<int, QList<Timing>> m_runTimings;
    QHash<int, QHash<QString, bool>> m_endedSources;
    QSet<QString> m_airedSources;
    QHash<QString, QPair<quint64, qint64>> m_knownEnds;
    QHash<int, qint64> m_pendingStops;
    QHash<int, QList<QString>> m_timedReleases;
};
