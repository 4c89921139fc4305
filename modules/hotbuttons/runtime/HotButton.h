#pragma once

#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/core/playback/PlaybackClock.h"
#include "modules/hotbuttons/models/HotButtonData.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>


namespace engine {
class SourceTimingStatus;
}

// The live object of one grid slot: shows the slot's play state and turns
// the operator's gestures into requests. It never talks to the show: every
// gesture becomes `requested`, and the play state comes back from the show
// core as a mirror through applyMirror. GUI thread.
class HotButton : public QObject
{
    Q_OBJECT
    Q_PROPERTY(HotButtonData *data READ data CONSTANT)
    Q_PROPERTY(AudioSourceStatus *audio READ audio CONSTANT)
    Q_PROPERTY(int counter READ playCount NOTIFY playCountChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(engine::PlaybackClock *clock READ clock CONSTANT)
    Q_PROPERTY(double plannedLengthSec READ plannedLengthSec NOTIFY plannedLengthSecChanged)
    Q_PROPERTY(bool fading READ isFading NOTIFY fadingChanged)
    Q_PROPERTY(QString lostCanvasName READ lostCanvasName NOTIFY lostCanvasNameChanged)
    Q_PROPERTY(bool mediaMissing READ mediaMissing NOTIFY mediaMissingChanged)
    Q_PROPERTY(bool triggerRunning READ triggerRunning NOTIFY triggerRunningChanged)

public:
    enum Request { Trigger = 0, Pause = 1, Stop = 2, ResetCounter = 3 };
    Q_ENUM(Request)

    // The audio status follows "slot_<n>" and may be null.
    HotButton(HotButtonData *data, AudioSourceStatus *audio, unsigned int defaultFadeMs, QObject *parent = nullptr);
    ~HotButton() override;

    Q_INVOKABLE void trigger();
    Q_INVOKABLE void triggerPause();
    Q_INVOKABLE void continueFromLoop();
    // A negative fade means the default fade.
    void fadeOut(bool pause, int fadeMs);
    void resetCounter();
    // Empties the button's content and saves it.
    void reset();
    void resetColor() const;
    void setFade(unsigned int fadeMs) { m_defaultFadeMs = fadeMs; }

    // The show core's state: "active", "paused" and "counter" are read.
    void applyMirror(const QVariantMap &mirror);

    // Timings of a run, set up by the manager.
    void beginRun();
    engine::SourceTimingStatus *addTiming(const QString &key, engine::PlaybackClock::Role role, bool endsRun);
    void commitTimings();
    engine::SourceTimingStatus *timingFor(const QString &key) const { return m_timingsByKey.value(key); }

    void setPlannedLengthSec(double seconds);
    void setLostCanvasName(const QString &name);
    void setMediaMissing(bool missing);

    // A press of a button that only fires triggers, shown for a while.
    void startTriggerRun(int ms);
    void endTriggerRun();

    HotButtonData *data() const { return m_data; }
    AudioSourceStatus *audio() const { return m_audio; }
    engine::PlaybackClock *clock() { return &m_clock; }
    int playCount() const { return m_counter; }
    bool isBusy() const;
    // The run state the show core last mirrored.
    bool isActive() const { return m_active; }
    bool isPaused() const { return m_paused; }
    bool isPlaying() const;
    // The run has ended but its audio still fades out.
    bool isFading() const;
    double plannedLengthSec() const { return m_plannedLengthSec; }
    QString lostCanvasName() const { return m_lostCanvasName; }
    bool mediaMissing() const { return m_mediaMissing; }
    bool triggerRunning() const { return m_triggerRun.isActive(); }
    const QList<engine::PlaybackClock::Entry> &timingEntries() const { return m_timingEntries; }

signals:
    void requested(HotButton::Request request, int fadeMs);
    void playCountChanged();
    void busyChanged();
    void playingChanged();
    void plannedLengthSecChanged();
    void fadingChanged();
    void lostCanvasNameChanged();
    void mediaMissingChanged();
    void triggerRunningChanged();
    void triggerFlash();
    void mediaRevalidateRequested();
    void busConnectionsRequested(HotButton *hotButton, QStringList newBusIds);
    void continueFromLoopRequested();
    void audioSourceChanged();

private slots:
    void onBusesChanged();
    void updateBusy();

private:
    bool audioPlaying() const;
    bool audioPaused() const;
    void dropTimings();

    HotButtonData *m_data;
    QPointer<AudioSourceStatus> m_audio;
    int m_counter = 0;
    unsigned int m_defaultFadeMs;
    bool m_active = false;
    bool m_paused = false;
    bool m_busy = false;
    bool m_playing = false;
    bool m_fading = false;
    bool m_mediaMissing = false;
    QString m_lostCanvasName;
    QTimer m_triggerRun;
    engine::PlaybackClock m_clock;
    QList<engine::PlaybackClock::Entry> m_timingEntries;
    QHash<QString, engine::SourceTimingStatus *> m_timingsByKey;
    double m_plannedLengthSec = 0.0;
};
