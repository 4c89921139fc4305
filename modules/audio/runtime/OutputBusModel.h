#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace engine {
class AudioBridge;
}

class ActiveTitle;
class AudioBusData;
class AudioConfigManager;
class BusStrip;

// The active venue's buses as one strip each for the bus monitor, fed with
// the engine's levels and with the titles playing on each bus. Playback
// handles (with the owner that routes them) are registered once and follow
// their started and stopped signals. GUI thread.
//
// Strips are replaced, never edited, when the bus set or the pre-fade-listen
// choice changes: the new list is in place before busesChanged, and the old
// strips are deleted later, since the user interface may still bind them
// (or be inside a handler of one) when the change comes.
class OutputBusModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QObject *> buses READ buses NOTIFY busesChanged)

public:
    OutputBusModel(AudioConfigManager *config, engine::AudioBridge *bridge, QObject *parent = nullptr);
    ~OutputBusModel() override;

    QList<QObject *> buses() const;
    // Starts inactive: a handle already playing shows from its next start.
    void trackHandle(QObject *handle, QObject *owner);
    void setHandleActive(QObject *handle, bool active);

signals:
    void busesChanged();

private slots:
    void onHandleStarted();
    void onHandleStopped();
    void onRoutingChanged();
    void onBusLevel(const QString &busId, const QList<double> &rmsDb, const QList<double> &peakDb);

private:
    struct TrackedHandle
    {
        // Raw pointers only identify the objects, also while they are being
        // destroyed; the guards say whether they still exist.
        QObject *handleKey = nullptr;
        QObject *ownerKey = nullptr;
        QPointer<QObject> owner;
        bool active = false;
        QPointer<ActiveTitle> title;
    };

    void rebuildStrips();
    void regroup();
    void markActive(QObject *handle, bool active);
    void dropEntries(QObject *gone, bool asHandle);

    QPointer<AudioConfigManager> m_config;
    QList<BusStrip *> m_strips;
    QHash<QString, BusStrip *> m_stripIndex;
    QList<TrackedHandle> m_handles;
};
