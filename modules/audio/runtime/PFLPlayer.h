#pragma once

#include "modules/audio/runtime/CuePreviewTransport.h"

#include <QList>
#include <QMetaObject>
#include <QString>

namespace engine {
class AudioBridge;
}

class AudioSourceStatus;

Q_MOC_INCLUDE("modules/audio/runtime/AudioSourceStatus.h")

// Pre-fade listen: the operator auditions a file on the buses marked as
// pre-fade-listen, off air. Every command becomes an operation on the one
// engine source "pfl", posted to the bridge's thread in call order, so a
// load followed by a play reaches the engine in that order; what the
// source does comes back through its status. GUI thread.
class PFLPlayer : public CuePreviewTransport
{
    Q_OBJECT
    Q_PROPERTY(AudioSourceStatus *audio READ audio CONSTANT)

public:
    static const QString kSourceId;

    // Without a bridge every engine command is skipped.
    PFLPlayer(const QList<QString> &pflBusIds, engine::AudioBridge *bridge, QObject *parent = nullptr);
    ~PFLPlayer() override;

    double position() const override;
    void setPosition(double seconds) override;
    double length() const override;
    bool isPlaying() const override;
    bool isPaused() const override;
    QString filename() const override { return m_filename; }
    // load(name, 0).
    void setFilename(const QString &filename) override;
    // Seconds above 0 become the source's duration; anything else clears it.
    void setKnownDurationSec(double seconds) override;
    void play() override;
    void playFrom(double positionSec) override;
    void stop() override;
    void pause() override;
    // Looping comes only from the cue set.
    void setLoop(bool loop) override;
    // Cue in, cue out, loop start and loop end points, in the set's order;
    // free markers are left out.
    void setCueSet(CueSet *cueSet) override;
    void clearCueSet() override;

    Q_INVOKABLE void setTempoPercent(int percent);
    // The first pre-fade-listen bus's master volume; nothing without one.
    Q_INVOKABLE void setVolume(double dB);
    // A local file with its loudness trim; the same file and trim again
    // changes nothing, an empty name unloads (trim 0).
    Q_INVOKABLE void load(const QString &filename, double trimDb);

    AudioSourceStatus *audio() const { return m_status; }
    QList<QString> busIds() const { return m_busIds; }
    // A loaded file moves onto the new buses at once.
    void setBusIds(const QList<QString> &busIds);
    void setSourceHandle(AudioSourceStatus *status);

signals:
    void stopped();
    void seeked();

private:
    QList<QString> m_busIds;
    engine::AudioBridge *const m_bridge;
    AudioSourceStatus *m_status = nullptr;
    QList<QMetaObject::Connection> m_statusConnections;
    QString m_filename;
    double m_trimDb = 0.0;
};
