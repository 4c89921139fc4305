#pragma once

#include <QObject>
#include <QString>

class CueSet;

// What the clip editor's cue preview drives: a transport over one file, with
// cue sets, seeking and a known duration. Audio and video each implement it.
class CuePreviewTransport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(double length READ length NOTIFY lengthChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY filenameChanged)

public:
    using QObject::QObject;
    ~CuePreviewTransport() override;

    // Seconds.
    virtual double position() const = 0;
    virtual void setPosition(double seconds) = 0;
    virtual double length() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    virtual QString filename() const = 0;
    virtual void setFilename(const QString &filename) = 0;
    Q_INVOKABLE virtual void setKnownDurationSec(double seconds) = 0;
    Q_INVOKABLE virtual void play() = 0;
    Q_INVOKABLE virtual void playFrom(double positionSec) = 0;
    Q_INVOKABLE virtual void stop() = 0;
    Q_INVOKABLE virtual void pause() = 0;
    Q_INVOKABLE virtual void setLoop(bool loop) = 0;
    Q_INVOKABLE virtual void setCueSet(CueSet *cueSet) = 0;
    Q_INVOKABLE virtual void clearCueSet() = 0;

signals:
    void positionChanged();
    void lengthChanged();
    void stateChanged();
    void filenameChanged();
};
