#pragma once

#include "engine/bridge/CueMarker.h"
#include "engine/bridge/PassSpan.h"
#include "engine/bridge/SourcePlayback.h"
#include "engine/video/CanvasConfig.h"
#include "engine/video/LiveInputConfig.h"
#include "engine/video/LiveInputState.h"
#include "engine/video/PipelineState.h"
#include "engine/video/QStringHash.h"
#include "engine/video/SelectionOptions.h"
#include "engine/videoengine/SourceFit.h"
#include "engine/workpool/DecodePool.h"
#include "engine/workpool/TaskPool.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace clk {
class ClockService;
}
namespace rt {
class SpscRing;
}
namespace videoengine {
class FanoutSink;
class FrameSink;
class LiveFrameProducer;
class VideoSource;
struct VideoSourceConfig;
}

namespace engine {

struct SourceEntry;
struct LiveInputEntry;
struct OpenResult;
struct EngineLink;

// The video engine as the show drives it: the canvases, file sources
// prepared for them, each canvas's selection of sources, the holds that keep
// an outgoing picture or sound running until the show lets go, and the idle
// clip every canvas shows when nothing else is selected. It never draws: a
// source's fan-out sink goes to the canvases through the content sink.
//
// It lives on the show thread: every operation is called there and every
// signal is emitted there. Files open on a pool of their own and decode on
// a decode pool; changes to a decoding source run between two of its pumps,
// and the decode side reports back only by queued calls. A 50 ms poll turns
// what the decoders publish into signals.
class VideoEngine : public QObject
{
    Q_OBJECT

public:
    // What carries a source's own sound to the audio engine.
    struct ExternalAudioRings
    {
        QList<rt::SpscRing *> rings;
        std::int32_t sampleRate = 0;
        std::int32_t channels = 0;
    };
    struct AudioStats
    {
        std::uint64_t framesWritten = 0;
        std::uint64_t framesDropped = 0;
        std::uint64_t framesPending = 0;
    };
    using ContentSink = std::function<void(const QString &canvasId, const QString &sourceId, videoengine::SourceFit,
                                           const std::shared_ptr<videoengine::FanoutSink> &, double rate)>;
    using ContentRelease = std::function<void(const QString &canvasId, const QString &sourceId)>;
    using ExternalAudioProvider = std::function<ExternalAudioRings(const QString &audioSourceId)>;

    // A canvas's idle branch in its selection.
    static inline const QString kIdleBranch = QStringLiteral("idle");

    // Without a clock every clock reading is 0.
    explicit VideoEngine(const clk::ClockService *clock = nullptr, QObject *parent = nullptr);
    const clk::ClockService *clockService() const { return m_clock; }
    ~VideoEngine() override;

    // Either callback may be empty: sources then play for no canvas.
    virtual void setCanvasContentSink(ContentSink attach, ContentRelease release);
    void setExternalAudioProvider(ExternalAudioProvider provider);

    // Canvases. A known id is left as it is, resolution included.
    virtual void addCanvas(const CanvasConfig &config);
    virtual void removeCanvas(const QString &canvasId);
    virtual void setCanvasResolution(const QString &canvasId, QSize resolution);
    QSize canvasResolution(const QString &canvasId) const;
    int canvasCount() const;
    bool hasCanvas(const QString &canvasId) const;
    QList<QString> selectedSources(const QString &canvasId) const;
    QList<QString> selectedContentSources(const QString &canvasId) const;
    // The one id selected (perhaps "idle"); empty with none or several.
    QString currentSource(const QString &canvasId) const;

    std::int64_t audioNowNs() const;
    std::int64_t continuousNowNs() const;

    // Diagnostics.
    QList<QPair<QString, QString>> inspectorSources() const;
    QHash<QString, QString> sourceDecoderNames() const;
    AudioStats audioStats(const QString &sourceId) const;

    // The stretch of the source its current pass plays; none when unknown.
    virtual std::optional<PassSpan> sourcePassSpan(const QString &id) const;

    // Starts opening a file source for the canvases and answers the ones of
    // them the engine knows; with none, nothing is opened. The outcome comes
    // through sourceOpened, readiness through sourceReady. With buses and a
    // non-empty `audioId` the sound goes to the audio engine through the
    // external audio provider; `rate` is handed to each canvas's content
    // sink.
    virtual QList<QString> prepareSource(const QString &id, const QString &location, const QList<QString> &canvasIds,
                                         videoengine::SourceFit fit, const QList<CueMarker> &cues,
                                         const QList<QString> &busIds, const QString &audioId,
                                         SourcePlayback playback, double rate);
    // False when the source is absent or cannot be cued now; after true the
    // source is not ready until sourceReady or sourceCueFailed.
    virtual bool cueSource(const QString &id, qint64 positionNs);
    // The sources a canvas shows; "idle" stands for its idle branch, and an
    // empty list selects it.
    virtual void setCanvasCurrentSources(const QString &canvasId, const QList<QString> &ids,
                                         const SelectionOptions &options);
    void setCanvasCurrentSource(const QString &canvasId, const QString &id, const SelectionOptions &options);
    void deselectSourceOnCanvas(const QString &canvasId, const QString &id);
    bool sourceSelectedOnAnyCanvas(const QString &id) const;
    // Ends the hold on an outgoing source's picture; for an "idle:" id, on
    // that canvas's idle clip.
    virtual void releaseHeldSource(const QString &id);
    virtual void teardownSource(const QString &id);
    // Tells the end of a source whose last picture is over, as the poll
    // would, when the poll has not yet; true when it did. Whoever takes a
    // source down asks first, so that one that played out is reported so
    // even when the take-down comes before the poll.
    bool reportEndIfPlayedOut(const QString &id);
    // The source's sound keeps running at least until this media time.
    virtual void holdAudioUntil(const QString &id, qint64 untilNs);
    virtual void pauseSources(const QList<QString> &ids);
    virtual void resumeSources(const QList<QString> &ids);
    // Routes a live input's audio into the external audio source registered
    // under `audioSourceId`; false when the input is absent or refuses.
    virtual bool attachLiveAudio(const QString &liveInputId, const QString &audioSourceId);
    virtual void detachLiveAudio(const QString &liveInputId, const QString &audioSourceId);

    // Live inputs. An id must be free: not "idle" nor "idle:...", not a file
    // source and not already live; the producer starts at once.
    bool addLiveInput(const QString &id, const LiveInputConfig &config,
                      std::unique_ptr<videoengine::LiveFrameProducer> producer);
    // Never restarts the producer.
    void setLiveInputConfig(const QString &id, const LiveInputConfig &config);
    void removeLiveInput(const QString &id);
    bool hasLiveInput(const QString &id) const;
    QList<QString> liveInputsListing(const QString &canvasId) const;
    void announceLiveBranch(const QString &canvasId, const QString &inputId);
    void retractLiveBranch(const QString &canvasId, const QString &inputId);
    LiveInputStats liveInputStats(const QString &id) const;
    bool attachLivePreview(const QString &inputId, std::shared_ptr<videoengine::FrameSink> sink);
    void detachLivePreview(const QString &inputId, const std::shared_ptr<videoengine::FrameSink> &sink);

    // The id under which a canvas's idle content is held: "idle:" + canvas.
    static QString idleContentSourceId(const QString &canvasId);

signals:
    void canvasFaultOccurred(const QString &canvasId, const QString &message);
    void canvasStateChanged(const QString &canvasId, engine::PipelineState state);
    void sourcePlaybackStarted(const QString &id, qint64 ns);
    void sourcePlaybackRestarted(const QString &id, qint64 ns);
    void sourcePlaybackEnded(const QString &id);
    void sourceOpened(const QString &id, bool ok, const QString &error);
    void sourceReady(const QString &id);
    void sourceCueFailed(const QString &id);
    void sourcePictureEnding(const QString &id, qint64 ns);
    void sourceEndKnown(const QString &id, qint64 endNs);
    void liveInputAdded(const QString &id);
    void liveInputRemoved(const QString &id);
    void liveInputStateChanged(const QString &id, engine::LiveInputState state, const QString &detail);

private slots:
    // Runs what the open and decode threads reported, in order.
    void drainReports();

private:
    friend struct EngineLink;
    friend class VideoEngineTestAccess;

    using EntryMap = std::unordered_map<QString, std::unique_ptr<SourceEntry>, QStringHash>;

    // Entries and parked work.
    std::unique_ptr<SourceEntry> newEntry(const QString &label, const SourcePlayback &playback);
    void withSourceParked(SourceEntry &entry, std::function<void(videoengine::VideoSource &)> work);
    void parkNow(SourceEntry &entry, std::function<void(videoengine::VideoSource &)> work);
    void flushDeferred(SourceEntry &entry, std::int64_t nowNs);
    void releaseEntry(SourceEntry &entry);
    void dropSource(const QString &sourceId);
    void emitPlaybackEnded(const QString &sourceId);
    QString faultCanvasFor(const QString &sourceId) const;
    void detachCanvas(const QString &canvasId);
    void retractPreparedBranches(const QString &canvasId);
    SourceEntry *fileEntry(const QString &sourceId) const;
    // The entry with this serial: a file source (its id in *sourceId) or the
    // idle clip (sourceId left empty).
    SourceEntry *entryBySerial(std::uint64_t serial, QString *sourceId) const;

    // Preparing, opening, cueing, starting.
    videoengine::VideoSourceConfig sourceConfig(SourceEntry &entry, const QString &uri,
                                                const SourcePlayback &playback, const QList<CueMarker> &cues,
                                                const QList<QString> &busIds, const QString &audioSourceId);
    void startOpen(SourceEntry &entry, videoengine::VideoSourceConfig config);
    void cueEntry(SourceEntry &entry, const QString &sourceId, std::int64_t positionNs);
    void startSource(SourceEntry &entry, std::int64_t atNs, bool waitForFirstFrame, bool startPaused);
    void failOpen(const QString &sourceId, const QString &error);
    void onSourceOpened(std::uint64_t serial, const std::shared_ptr<OpenResult> &result);
    void onFirstFrame(std::uint64_t serial, std::int64_t generation, bool ok);
    void onEndKnown(std::uint64_t serial, std::int64_t endNs);
    void onPictureFinal(std::uint64_t serial);
    void reportPictureEnding(const QString &sourceId);
    bool playedOut(const SourceEntry &entry, std::int64_t nowNs) const;
    // A played-out source's end: torn down, or kept when held at its end.
    void tellEnd(const QString &sourceId);

    // Selection.
    void setAudioGate(SourceEntry &entry, bool on, std::int64_t atNs, std::int64_t positionNs);
    void queuePause(SourceEntry &entry, std::int64_t atNs);
    void queueResume(SourceEntry &entry, std::int64_t atNs);
    std::function<void(videoengine::VideoSource &)> resumeItem(const SourceEntry &entry, std::int64_t t);

    // The idle clip.
    void ensureIdleSource();
    void refreshIdleDecoding();
    void faultEveryCanvas(const QString &message);

    void onPoll();

    // Live inputs.
    LiveInputEntry *liveEntry(const QString &id) const;
    void applyLiveConfig(LiveInputEntry &entry, const LiveInputConfig &config);
    void pollLiveInputs();

    const clk::ClockService *m_clock = nullptr;
    std::shared_ptr<EngineLink> m_link;
    workpool::DecodePool m_decodePool;
    workpool::TaskPool m_openPool;
    QTimer *m_pollTimer = nullptr;
    std::unordered_map<QString, QSize, QStringHash> m_canvases;
    std::unique_ptr<SourceEntry> m_idleEntry;
    EntryMap m_sources;
    std::uint64_t m_nextSerial = 0;
    std::unordered_map<QString, QList<QString>, QStringHash> m_selection;
    QSet<QString> m_idleHeldCanvases;
    std::unordered_map<QString, QList<QString>, QStringHash> m_preparedFor;
    ContentSink m_contentSink;
    ContentRelease m_contentRelease;
    ExternalAudioProvider m_externalAudioProvider;
    std::unordered_map<QString, std::unique_ptr<LiveInputEntry>, QStringHash> m_liveInputs;
};

} // namespace engine
