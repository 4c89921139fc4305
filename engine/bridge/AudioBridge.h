#pragma once

#include "engine/audioengine/Engine.h"
#include "engine/audioengine/ExternalSource.h"
#include "engine/audioengine/SourceLoadRequest.h"
#include "engine/bridge/AudioDeviceInfo.h"
#include "engine/bridge/CueMarker.h"
#include "engine/bridge/EngineFault.h"
#include "engine/bridge/PassSpan.h"
#include "engine/bridge/RoutingConfig.h"
#include "engine/bridge/SourcePlayback.h"
#include "engine/ctl/SourceState.h"
#include "engine/ctl/SourceStateMachine.h"
#include "engine/ctl/SourceTrigger.h"
#include "engine/timeline/CuePoint.h"
#include "engine/timeline/PresentedSpan.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace rt {
class SpscRing;
}

namespace engine {

// The one Qt object through which the system drives the audio engine. It
// owns the engine, speaks in source ids, milliseconds and decibels, keeps the
// state of every source so that every caller sees the same one, and turns
// what the engine reports into signals by polling it every 30 ms.
//
// It lives on one thread (the show thread) and takes no locks: every call,
// signal and poll happens there. Other threads post their calls to it.
class AudioBridge final : public QObject
{
    Q_OBJECT

public:
    // What a poll last published of a source's loop state.
    struct PublishedTick
    {
        std::uint32_t iteration = 0;
        std::int32_t sectionIndex = 0;
        bool inLoop = false;
        bool valid = false; // nothing published yet
    };

    // One route of a bus: a channel pair of a device.
    struct AudioBusRoute
    {
        QString deviceId;
        std::int32_t pair = 0;
    };

    // Builds the engine, but starts nothing.
    AudioBridge(RoutingConfig routing, audioengine::Engine::Options options, QObject *parent = nullptr);
    ~AudioBridge() override;

    AudioBridge(const AudioBridge &) = delete;
    AudioBridge &operator=(const AudioBridge &) = delete;

    // Starts the engine on this thread; polling starts when it runs.
    bool start();
    // Starts the engine on a thread of its own and answers with
    // startFinished. One start at a time: a second call before stop() is
    // refused with a warning.
    void startAsync();
    bool startEngineBlocking();
    // Stops the engine and forgets every source.
    void stop();

    bool isRunning() const;
    clk::ClockService &clockService();
    audioengine::AudioEndpointHost &endpointHost();

    // Sources. Every operation but loading ignores an id without an engine
    // source (and that is no live source). Fades are in milliseconds; a time
    // of 0 or less means now, a later one is a media-clock time.
    bool loadSource(const QString &id, const QString &uri, const QList<QString> &busIds, double gainDb,
                    const SourcePlayback &playback);
    bool reloadSource(const QString &id, const QString &uri, double gainDb);
    void unloadSource(const QString &id);

    bool play(const QString &id, int fadeMs, std::int64_t atNs);
    bool pause(const QString &id, int fadeMs, std::int64_t atNs);
    void stop(const QString &id, int fadeMs, std::int64_t atNs);
    bool seek(const QString &id, std::int64_t positionNs);
    bool playFrom(const QString &id, std::int64_t positionNs);
    bool continueSource(const QString &id);

    void setCues(const QString &id, const QList<CueMarker> &markers);
    void setKnownDuration(const QString &id, std::int64_t durationNs);
    void setTempoPercent(const QString &id, std::int32_t percent);
    bool routeSource(const QString &id, const QList<QString> &busIds);

    // Empty for an unknown id.
    ctl::SourceState sourceState(const QString &id) const;
    QList<QString> loadedSourceIds() const;

    // Playhead and timing queries.
    std::int64_t sourcePositionNs(const QString &id) const;
    std::int64_t sourceDurationNs(const QString &id) const;
    std::int32_t sourceSectionIndex(const QString &id) const;
    std::int32_t sourceLoopIteration(const QString &id) const;
    // Time left to play at the source's tempo; none when it cannot be known
    // (no duration, or a loop that repeats until the operator lets it go).
    std::optional<std::int64_t> sourceRemainingNs(const QString &id, bool exitLoop) const;
    std::int64_t sourcePlayedSinceNs(const QString &id, std::int64_t sinceNs, std::uint32_t sinceIteration) const;
    std::optional<PassSpan> sourcePassSpan(const QString &id) const;
    std::uint32_t handleFor(const QString &id) const;
    QString sourceIdFor(std::uint32_t handle) const;

    // Live sources: audio a producer of its own writes into engine rings.
    // They have no state and raise no source signals. `ringMs` is the length
    // of the rings; 0 or less takes the engine's default.
    bool registerExternalSource(const QString &id, const QList<QString> &busIds, double gainDb,
                                std::int32_t ringMs);
    bool unregisterExternalSource(const QString &id);
    QList<rt::SpscRing *> externalSourceRings(const QString &id) const;
    std::int32_t externalSourceSampleRate(const QString &id) const;

    // Buses. The routing's bus list is the bus table: a bus's position is its
    // engine index, and a removed bus leaves an empty slot.
    bool addBus(const QString &busId);
    bool removeBus(const QString &busId);
    bool knowsBus(const QString &busId) const;
    QList<QString> busIds() const;
    void setBusMasterVolume(const QString &busId, double dB);
    void setBusEqBandGain(const QString &busId, int band, double dB);
    void setBusEqEnabled(const QString &busId, bool on);
    void setBusMonoSumming(const QString &busId, bool on);
    bool setBusRoutes(const QString &busId, const QList<AudioBusRoute> &routes);
    bool setBusRouteLeadNs(const QString &busId, const QString &deviceId, std::int32_t pair, std::int64_t leadNs);
    void setOutputLeadNs(const QString &endpointId, std::int64_t leadNs);
    bool setDeviceChannelMap(const QString &deviceId, const QMap<std::int32_t, QList<QString>> &map);

    // Devices and the media clock. The device list, alone of all calls,
    // may be read from any thread.
    QList<AudioDeviceInfo> availableDevices() const;
    QList<QString> outputDeviceIds() const;
    clk::SyncStats deviceStats(const QString &deviceId) const;
    std::int64_t underrunFrames() const;
    // "internal", "device" (with the device id) or anything else for the
    // automatic choice.
    void setClockReferencePolicy(const QString &policy, const QString &deviceId);
    QString clockReferenceDeviceId() const;

    // The poll and its parts. The timer calls pollPositions; the load and
    // unload paths call the others.
    void pollPositions();
    void drainPresentedSpans();
    void drainEngineEvents();
    void dispatchEngineEvent(const audioengine::EngineEvent &event);
    void discardEventsFor(std::uint32_t handle);
    void completeFinishedStopFades();
    void emitBusLevels();

signals:
    void sourceSpanPresented(const QString &sourceId, const timeline::PresentedSpan &span);
    void sourceStateChanged(const QString &sourceId, ctl::SourceState oldState, ctl::SourceState newState);
    void faultOccurred(const engine::EngineFault &fault);
    void sourcePositionUpdated(const QString &sourceId, qint64 positionMs);
    void sourceLoopStateUpdated(const QString &sourceId, int iteration, bool inLoop);
    void startFinished(bool ok);
    void busLevelChanged(const QString &busId, const QList<double> &rmsDb, const QList<double> &peakDb);

private:
    friend class AudioBridgeTestAccess;

    void assertOwnThread() const;
    std::int64_t monotonicNowMs() const;
    void finishAsyncStart(bool ok);

    // The state machine, with a signal for every change of state.
    bool applyTrigger(const QString &id, ctl::SourceTrigger trigger);
    bool canApply(const QString &id, ctl::SourceTrigger trigger) const;
    void forgetSourceRecords(const QString &id);
    void releaseEngineSource(const QString &id);
    std::optional<audioengine::SourceLoadRequest> buildLoadRequest(const QString &id, const QString &uri,
                                                                   const QList<QString> &busIds, double gainDb,
                                                                   const SourcePlayback &playback);
    void warnUnknownBuses(const QString &id, const QList<QString> &requested) const;
    void applyWholeClipLoop(const QString &id, std::uint32_t handle);
    void emitDecodeFault(const QString &id, const QString &message);
    void recordScheduledStop(const QString &id, std::int64_t atNs, std::int64_t mediaNowNs);
    std::int64_t stopFadeDeadlineMs(int fadeMs, std::int64_t atNs, std::int64_t mediaNowNs) const;
    std::uint32_t handleOrZero(const QString &id) const;
    QString routingDeviceIdAt(std::int32_t index) const;

    std::vector<timeline::CuePoint> recordedCues(const QString &id) const;
    std::int32_t wholeClipLoopCount(const QString &id) const;
    std::int32_t recordedTempo(const QString &id) const;

    RoutingConfig m_routing;
    audioengine::AudioEndpoints *m_endpoints;
    std::unique_ptr<audioengine::Engine> m_engine;
    ctl::SourceStateMachine m_states;
    QHash<QString, std::uint32_t> m_handles;
    QHash<QString, PublishedTick> m_publishedTicks;
    QHash<QString, std::int64_t> m_knownDurations;
    QHash<QString, SourcePlayback> m_playbacks;
    QHash<QString, std::vector<timeline::CuePoint>> m_cues;
    QSet<QString> m_wholeClipLoops;
    QHash<QString, std::int32_t> m_tempos;
    std::deque<audioengine::EngineEvent> m_parkedEvents;
    QHash<QString, std::int64_t> m_stopFadeDeadlines;
    QHash<QString, std::int64_t> m_scheduledStops;
    // The facade's own steady time for stop fades: the engine's wall clock,
    // so a test that steps the engine's time steps the fades too.
    const clk::WallClock *m_monotonic;
    std::int64_t m_monotonicStartNs;
    QHash<QString, audioengine::Engine::ExternalSource> m_externalSources;
    QTimer m_pollTimer{this};
    std::int32_t m_pollCount = 0;
    std::int64_t m_reportedDroppedSpans = 0;
    std::thread m_startThread;
};

} // namespace engine
