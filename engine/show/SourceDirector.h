#pragma once

#include "engine/ctl/AudioOutput.h"
#include "engine/ctl/OutputId.h"
#include "engine/ctl/Transition.h"
#include "engine/ctl/VideoOutput.h"
#include "engine/show/SourceSpec.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace engine {
class AudioBridge;
class VideoEngine;
} // namespace engine

namespace show {

class OverlaySource;

// The show's single owner of engine sources. A source that any number of
// claims name is opened once (media in the video engine, audio files in the
// audio facade, overlays in the overlay source, a live input's audio through
// a branch that joins both engines), shared, and torn down once no claim
// holds it and no output still shows or hears it.
//
// It also stands between the switch ledger and the real outputs: it is the
// ledger's picture and audio output, does the engine work a switch implies
// (the canvas's selection, held pictures, held audio) and passes the switch
// on, then hands the real output's confirmations back in the ledger's terms.
//
// Show thread only, except the overlay source's callbacks, which only queue
// work onto it. Every engine pointer may be null; what needs a missing one
// skips it.
class SourceDirector final : public QObject,
                             public ctl::VideoOutput,
                             public ctl::AudioOutput,
                             public ctl::VideoOutput::Listener
{
    Q_OBJECT

public:
    // The show's side; an empty hook is skipped and a missing `nowNs` reads
    // as time 0.
    struct Hooks
    {
        std::function<qint64()> nowNs;
        std::function<quint64(qint64 atNs, std::function<void()> fn)> scheduleAt;
        std::function<void(quint64 id)> cancelScheduled;
        std::function<void(const QString &key)> reportReady;
        std::function<void(const QString &key, const QString &message)> reportFailed;
        // Claim id to the claim's source id, for the claims an audio branch
        // serves.
        std::function<void(const QHash<QString, QString> &claimSources, const QString &message)> reportAudioFailed;
        std::function<void()> reportChanged;
    };

    struct Source
    {
        SourceSpec spec; // the first claim's; later claims share it unchanged
        QSet<QString> claimIds;
        bool ready = false;
        bool audioLoaded = false;
        bool wasShown = false;
        // A media source's sound is an external source of the audio facade.
        bool externalAudio = false;
        // Where the next selection enters the source; that selection takes it.
        std::optional<qint64> enterPositionNs;
        std::optional<qint64> cuedPositionNs; // the cue in flight
        bool cueFailed = false;
        bool endIsKnown = false;
        QList<ctl::OutputId> overlayOutputs;
        int pendingOpens = 0; // overlay opens not yet acknowledged
    };

    // A live input's audio on a set of buses, shared by the claims that
    // play the input on exactly those buses.
    struct Branch
    {
        QString liveInputId;
        double trimDb = 0.0; // the opening claim's
        QHash<QString, QString> claimSources; // claim id to its source id
        bool attached = false;
    };

    // Shared with the overlay source's callbacks, which run on its thread:
    // the director clears the pointer under the mutex as it goes.
    struct OverlayToken
    {
        std::mutex mutex;
        SourceDirector *director = nullptr;
    };

    SourceDirector(engine::VideoEngine *videoEngine, engine::AudioBridge *audioBridge, ctl::VideoOutput *videoOutput,
                   ctl::AudioOutput *audioOutput, OverlaySource *overlaySource, Hooks hooks,
                   QObject *parent = nullptr);
    ~SourceDirector() override;

    SourceDirector(const SourceDirector &) = delete;
    SourceDirector &operator=(const SourceDirector &) = delete;

    // Sources and their claims.
    void acquire(const QString &claimId, const SourceSpec &spec, const QList<ctl::OutputId> &outputs);
    // The claim lets go of every source and branch except the kept content.
    void release(const QString &claimId, const QString &keep);
    void retireIfUnused(const QString &key);
    void retire(const QString &key);
    void fail(const QString &key, const QString &message);
    // The agenda's readiness test; a blank source is always ready.
    bool ready(const SourceSpec &spec) const;

    bool cue(const QString &key, qint64 positionNs);
    std::optional<qint64> cuedPosition(const QString &key) const;
    void clearCue(const QString &key);
    void setEnterPosition(const QString &key, std::optional<qint64> positionNs);
    QString sourceIdOf(const QString &key) const;
    void noteEndKnown(const QString &key);
    bool endKnown(const QString &key) const;
    bool hasStarted(const QString &key) const;
    bool isOverlay(const QString &key) const;
    // A source key, a branch id or a branch's live input id.
    bool owns(const QString &content) const;
    // Held on air, pending on an output or shown on one.
    bool inUse(const QString &key) const;
    // Pending, shown or still held as outgoing on an output; with a list,
    // only on outputs that overlap one of them.
    bool pictureInUse(const QString &key, const QList<ctl::OutputId> *outputs = nullptr) const;
    // The id under which the video engine holds that content's picture.
    QString heldSourceOf(const ctl::OutputId &output, const QString &content) const;
    // What the engines know a claim content as: a branch is its live input.
    QString engineContentOf(const QString &content) const;

    static QString contentOf(const SourceSpec &spec);
    static QString claimContentOf(const SourceSpec &spec);
    static QString liveAudioIdOf(const QString &id, const QList<QString> &busIds);

    // Readiness reports, also reached from the engines' signals.
    void onReady(const QString &key);
    void onOverlayReady(const QString &key);
    void onCueFailed(const QString &key);
    void reattach(const QString &liveInputId);

    // ctl::VideoOutput: the ledger's switches, in claim content.
    void transitionOutput(const ctl::OutputId &output, const std::string &content,
                          const ctl::Transition &transition) override;
    void transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition) override;
    std::int64_t nextPresentNs(const ctl::OutputId &output, std::int64_t atNs) const override;
    std::int64_t tickPeriodNs(const ctl::OutputId &output) const override;

    // ctl::AudioOutput.
    void startContent(const std::string &content, const ctl::Transition &transition) override;
    void yieldContent(const std::string &content, const ctl::Transition &transition, bool pause) override;

    // ctl::VideoOutput::Listener: the real output's confirmations, in
    // engine content.
    void outputSwitched(const ctl::OutputId &output, const std::string &content, std::int64_t atNs) override;
    void outputSwitchedAs(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                          std::uint64_t tag) override;
    void contentReleased(const ctl::OutputId &output, const std::string &content) override;

    bool selected(const QString &key) const;
    void forgetOutputs(const QList<ctl::OutputId> &outputs);
    // Moves a yield whose start is still ahead to an earlier time.
    void bringYieldForward(const QString &content, qint64 atNs);
    // A fade that overrides the content's yields; none removes it.
    void setYieldFade(const QString &content, std::optional<int> fadeMs);

    // Transport.
    void pause(const QList<QString> &keys, std::optional<int> fadeMs);
    void resume(const QList<QString> &keys);
    void continueFromLoop(const QList<QString> &keys);
    bool routeAudio(const QString &key, const QList<QString> &busIds);
    // Pauses or resumes a video's sound played through the audio facade.
    void setAudioPaused(const QString &key, bool paused, std::optional<int> fadeMs);

    // Audio queries, for loaded audio sources.
    std::optional<qint64> audioEndNs(const QString &key, qint64 fromNs, bool wholeClip) const;
    std::optional<qint64> audioPositionNs(const QString &key) const;
    int audioLoopIteration(const QString &key) const;
    qint64 audioPlayedSinceNs(const QString &key, qint64 sinceNs, int iteration) const;
    bool holdsAudio(const QString &key) const;
    // Until when the content's audio is held: the largest time while it is on
    // air, the end of its fade while it yields; none once it is let go.
    std::optional<qint64> audioHeldUntil(const QString &key) const;
    bool knowsBus(const QString &busId) const;

private:
    friend class SourceDirectorTestAccess;

    struct PendingYield
    {
        ctl::Transition transition;
        bool pause = false;
    };

    void wireVideoEngine();
    void wireOverlaySource();
    void acquireAudio(const QString &key, const SourceSpec &spec);
    void acquireMedia(const QString &key, const SourceSpec &spec);
    void openOverlay(const QString &key, const QList<ctl::OutputId> &outputs);
    void joinBranch(const QString &claimId, const SourceSpec &spec);
    void dropBranch(const QString &branchId);
    void failAudio(const QHash<QString, QString> &claimSources, const QString &message);

    void switchOutput(const ctl::OutputId &output, const QString &content, const ctl::Transition &transition);
    void select(const QString &canvasId, const QString &content, qint64 atNs);
    void endYield(const QString &content);

    bool isAudioSource(const QString &key) const;
    bool isMediaSource(const QString &key) const;
    qint64 now() const;
    static QString keyOf(const ctl::OutputId &output);

    engine::VideoEngine *m_videoEngine;
    engine::AudioBridge *m_audioBridge;
    ctl::VideoOutput *m_videoOutput;
    ctl::AudioOutput *m_audioOutput;
    OverlaySource *m_overlaySource;
    Hooks m_hooks;
    std::shared_ptr<OverlayToken> m_overlayToken;

    QHash<QString, Source> m_sources;
    QSet<QString> m_overlayIds;
    QHash<QString, Branch> m_branches;

    // Per output key.
    QHash<QString, ctl::OutputId> m_outputKeys;
    QHash<QString, QString> m_selection;
    QHash<QString, QString> m_pendingTargets;
    QHash<QString, std::pair<qint64, qint64>> m_pendingSpans;
    QHash<QString, QSet<QString>> m_shown;
    QHash<QString, QSet<QString>> m_outgoing;
    QHash<QString, QHash<QString, QString>> m_aliases; // engine content to claim content

    // Per audio content.
    QHash<QString, qint64> m_audioHeld;
    QHash<QString, quint64> m_yieldTimers;
    QHash<QString, int> m_yieldFades;
    QSet<QString> m_pausedVideoAudio;
    QHash<QString, ctl::Transition> m_startTransitions;
    QHash<QString, PendingYield> m_pendingYields;

    QString m_unloadingAudioId;
};

} // namespace show
