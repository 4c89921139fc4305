#pragma once

#include "engine/bridge/CueMarker.h"
#include "engine/bridge/PassSpan.h"
#include "engine/bridge/SourcePlayback.h"
#include "engine/video/SelectionOptions.h"
#include "engine/videoengine/SourceFit.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace engine {

// The video engine as the show drives it: file sources prepared for
// canvases, each canvas's selection of sources, the holds that keep an
// outgoing picture or sound running until the show lets go, and the audio of
// live inputs. It lives on the show thread and signals there, the engine's
// content id first.
class VideoEngine : public QObject
{
    Q_OBJECT

public:
    explicit VideoEngine(QObject *parent = nullptr);
    ~VideoEngine() override;

    // The stretch of the source its current pass plays; none when unknown.
    virtual std::optional<PassSpan> sourcePassSpan(const QString &id) const = 0;

    // Starts opening a file source for the canvases and answers the ones of
    // them the engine knows; with none, nothing is opened. The outcome comes
    // through sourceOpened, readiness through sourceReady. A non-empty
    // `audioId` feeds the sound to the audio engine under that id; `rate`
    // is a scroll speed in mm/s handed to each canvas's content sink.
    virtual QList<QString> prepareSource(const QString &id, const QString &location, const QList<QString> &canvasIds,
                                         videoengine::SourceFit fit, const QList<CueMarker> &cues,
                                         const QList<QString> &busIds, const QString &audioId,
                                         SourcePlayback playback, double rate) = 0;
    // False when the source is absent or cannot be cued now; after true the
    // source is not ready until sourceReady or sourceCueFailed.
    virtual bool cueSource(const QString &id, qint64 positionNs) = 0;
    // The sources a canvas shows; "idle" stands for its idle branch.
    virtual void setCanvasCurrentSources(const QString &canvasId, const QList<QString> &ids,
                                         const SelectionOptions &options) = 0;
    // Ends the hold on an outgoing source's picture; for an "idle:" id, on
    // that canvas's idle clip.
    virtual void releaseHeldSource(const QString &id) = 0;
    virtual void teardownSource(const QString &id) = 0;
    // The source's sound keeps running at least until this media time.
    virtual void holdAudioUntil(const QString &id, qint64 untilNs) = 0;
    virtual void pauseSources(const QList<QString> &ids) = 0;
    virtual void resumeSources(const QList<QString> &ids) = 0;
    // Routes a live input's audio into the external audio source registered
    // under `audioSourceId`; false when the input is absent or refuses.
    virtual bool attachLiveAudio(const QString &liveInputId, const QString &audioSourceId) = 0;
    virtual void detachLiveAudio(const QString &liveInputId, const QString &audioSourceId) = 0;

    // The id under which a canvas's idle content is held: "idle:" + canvas.
    static QString idleContentSourceId(const QString &canvasId);

signals:
    void sourceEndKnown(const QString &id, qint64 endNs);
    void sourcePictureEnding(const QString &id, qint64 ns);
    void sourcePlaybackStarted(const QString &id, qint64 ns);
    void sourcePlaybackRestarted(const QString &id, qint64 ns);
    void sourceOpened(const QString &id, bool ok, const QString &error);
    void sourcePlaybackEnded(const QString &id);
    void sourceReady(const QString &id);
    void sourceCueFailed(const QString &id);
    void liveInputRemoved(const QString &id);
    void liveInputAdded(const QString &id);
};

} // namespace engine
