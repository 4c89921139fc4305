#pragma once

#include "engine/ctl/SourceState.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace engine {
class AudioBridge;
struct EngineFault;
}

class AudioSourceStatusRouter;

// The GUI-side mirror of one audio engine source: position, length, time
// left, play state, error, loop iteration, and the title and artist its
// owner gives it. The identifier is fixed; the engine source it follows can
// change (followEngineSource). Lives on the thread it was made on; the
// bridge's events reach it through the bridge's router. Length and section
// are read from the bridge on the bridge's thread into a block shared under
// a mutex, so the user interface can read them at any moment without
// calling the bridge.
class AudioSourceStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString identifier READ identifier CONSTANT)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double length READ length NOTIFY lengthChanged)
    Q_PROPERTY(double remaining READ remaining NOTIFY positionChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorStateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorStateChanged)
    Q_PROPERTY(int currentSectionIndex READ currentSectionIndex NOTIFY currentSectionChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY artistChanged)
    Q_PROPERTY(int loopIteration READ loopIteration NOTIFY loopIterationChanged)
    Q_PROPERTY(bool inLoop READ inLoop NOTIFY currentSectionChanged)

public:
    // What the bridge's thread fills in for the source the block is for.
    struct Published
    {
        std::mutex mutex;
        QString sourceId;
        std::int64_t lengthNs = 0;
        std::int32_t sectionIndex = -1;
    };

    // Follows sourceId. Without a bridge the status never changes by itself.
    AudioSourceStatus(const QString &sourceId, engine::AudioBridge *bridge, QObject *parent = nullptr);
    ~AudioSourceStatus() override;

    QString identifier() const { return m_identifier; }
    QString followedSourceId() const { return m_followedId; }
    ctl::SourceState state() const { return m_state; }
    double position() const { return m_position; }
    double length() const;
    // Not clamped: a position past the known length gives a negative value.
    double remaining() const;
    bool isPlaying() const { return m_isPlaying; }
    bool isPaused() const { return m_isPaused; }
    bool hasError() const { return m_hasError; }
    QString errorMessage() const { return m_errorMessage; }
    int currentSectionIndex() const;
    QString title() const { return m_title; }
    QString artist() const { return m_artist; }
    int loopIteration() const { return m_loopIteration; }
    bool inLoop() const { return m_loopIteration > 0; }

    // Follows another engine source: everything but title and artist starts
    // afresh, announced by six signals. The current id changes nothing.
    void followEngineSource(const QString &sourceId);
    void setTitle(const QString &title);
    void setArtist(const QString &artist);
    // Has the bridge's thread read length and section again; no signal
    // follows.
    void refreshPublished();

signals:
    void positionChanged();
    void lengthChanged();
    void stateChanged();
    void errorStateChanged();
    void currentSectionChanged();
    void titleChanged();
    void artistChanged();
    void loopIterationChanged();
    // Declared for the user interface; a status never emits it.
    void seeked();
    void started();
    void stopped();

private:
    friend class AudioSourceStatusRouter;

    void onBridgeStateChanged(const QString &sourceId, ctl::SourceState oldState, ctl::SourceState newState);
    void onBridgePositionUpdated(const QString &sourceId, qint64 positionMs);
    void onBridgeLoopStateUpdated(const QString &sourceId, int iteration, bool inLoop);
    void onBridgeFault(const engine::EngineFault &fault);

    const QString m_identifier;
    QString m_followedId;
    const std::shared_ptr<Published> m_published;
    std::shared_ptr<AudioSourceStatusRouter> m_router;
    ctl::SourceState m_state = ctl::SourceState::Empty;
    double m_position = 0.0;
    qint64 m_lastPositionMs = 0;
    bool m_isPlaying = false;
    bool m_isPaused = false;
    bool m_hasError = false;
    QString m_errorMessage;
    QString m_title;
    QString m_artist;
    int m_loopIteration = 0;
};
