#pragma once

#include "engine/bridge/AudioDeviceInfo.h"
#include "engine/clk/SyncStats.h"
#include "modules/audio/config/AudioConfigManager.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QTemporaryDir;

namespace engine {
class AudioBridge;
}

class AudioSourceStatus;
class OutputBusModel;
class PFLPlayer;

Q_MOC_INCLUDE("modules/audio/runtime/PFLPlayer.h")

// The audio module's runtime object: keeps the engine in step with every
// bus setting, route, route lead, mute and the clock reference; watches the
// devices; reports leg health and clock status; plays the test tone and the
// pre-fade-listen preview; and feeds the bus strips. GUI thread; every call
// that changes the engine is posted to the bridge's thread in order, with
// copies of the values it needs.
//
// The buses are the configuration's objects, held by guarded pointers: the
// configuration deletes a bus before it says so, and listeners of its
// signals may ask about outputs in between. A bus that is gone reads as
// absent.
class AudioManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PFLPlayer *pflPlayer READ pflPlayer CONSTANT)
    Q_PROPERTY(QList<QObject *> outputBuses READ outputBuses NOTIFY outputBusesChanged)
    Q_PROPERTY(QStringList deviceNames READ deviceNames NOTIFY devicesChanged)
    Q_PROPERTY(QStringList deviceIds READ deviceIds NOTIFY devicesChanged)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY devicesChanged)
    Q_PROPERTY(QStringList fileFormats READ fileFormats CONSTANT)
    Q_PROPERTY(QStringList availableBackendNames READ availableBackendNames CONSTANT)
    Q_PROPERTY(QList<int> availableBackends READ availableBackendsList CONSTANT)

public:
    static const QString kTestToneBusId;
    static const QString kToneSourceId;

    // Engine status for threads other than the bridge's, refreshed on the
    // bridge's thread while the engine reports levels.
    struct Published
    {
        std::mutex mutex;
        QSet<QString> statsDeviceIds;
        QHash<QString, clk::SyncStats> deviceStats;
        QString referenceDeviceId;
        QString lockStateName;
        std::int32_t sampleRate = 0;
        // Milliseconds on a steady clock; unset before the first refresh.
        std::int64_t lastRefreshMs = -1;
        std::function<std::int64_t()> steadyMs;
    };

    struct ClockStatus
    {
        QString referenceDeviceId;
        QString lockStateName;
        std::int32_t sampleRate = 0;
    };

    using SteadyClock = std::function<std::int64_t()>;

    AudioManager(engine::AudioBridge *bridge, AudioConfigManager *config, QObject *parent = nullptr);
    // `steadyMs` paces the snapshot refresh; empty means the process's
    // steady clock.
    AudioManager(engine::AudioBridge *bridge, AudioConfigManager *config, QObject *parent, SteadyClock steadyMs);
    // Without an engine: follows the bus set only.
    AudioManager(AudioConfigManager *config, QObject *parent = nullptr);
    ~AudioManager() override;

    // Buses and mutes.
    void setBusMuted(const QString &busId, bool muted);
    // An empty id is the first bus taken over.
    Q_INVOKABLE void toggleBusMute(const QString &busId);
    Q_INVOKABLE bool isBusMuted(const QString &busId) const;
    // By id.
    QStringList busIds() const;
    // In the order taken over.
    QStringList loadedBusIds() const { return m_loadedBusIds; }
    bool isDspApplied(const QString &busId) const { return m_dspApplied.value(busId, false); }
    QList<QObject *> outputBuses() const;
    void registerHandle(AudioSourceStatus *status, QObject *owner);
    PFLPlayer *pflPlayer() const { return m_pflPlayer; }
    AudioConfigManager *config() const { return m_config; }
    // The audio engine facade; null without one. It lives on the show thread.
    engine::AudioBridge *bridge() const { return m_bridge; }
    QStringList collectPflBusIds() const;
    void connectBusToBridge(AudioBusData *bus);
    void applyBusOutput(AudioBusData *bus, const char *reason);

    // Devices and backends (the engine's device list, read anew each time).
    QList<engine::AudioDeviceInfo> physicalDevices() const;
    QStringList deviceIds() const;
    QStringList deviceNames() const;
    int deviceCount() const;
    Q_INVOKABLE QString deviceIdAt(int index) const;
    Q_INVOKABLE QString deviceNameById(const QString &deviceId) const;
    Q_INVOKABLE int indexOfDeviceId(const QString &deviceId) const;
    // Stereo pairs, not channels.
    Q_INVOKABLE int devicePairCountById(const QString &deviceId) const;
    Q_INVOKABLE int deviceChannelCount(int deviceIndex) const;
    int deviceSampleRate(int deviceIndex) const;
    // A device belongs to its own backend and to every backend whose id
    // prefix it does not carry.
    QList<engine::AudioDeviceInfo> devicesForBackend(int backend) const;
    Q_INVOKABLE QStringList deviceIdsForBackend(int backend) const;
    Q_INVOKABLE QStringList deviceNamesForBackend(int backend) const;
    Q_INVOKABLE int deviceCountForBackend(int backend) const;
    Q_INVOKABLE QString deviceIdAtForBackend(int index, int backend) const;
    Q_INVOKABLE int indexOfDeviceIdForBackend(const QString &deviceId, int backend) const;
    Q_INVOKABLE QString backendName(int backend) const;
    QStringList availableBackendNames() const;
    QList<int> availableBackendsList() const;
    QStringList fileFormats() const;
    Q_INVOKABLE void beginDeviceListWatch();
    Q_INVOKABLE void endDeviceListWatch();
    bool isWatchingDevices() const { return m_devicePollTimer.isActive(); }

    // Leg health and clock status.
    Q_INVOKABLE QVariantMap legHealth(const QString &outputId) const;
    bool isOutputDriven(const QString &outputId) const;
    ClockStatus clockStatus() const;
    static QString routeLeadKey(const QString &busId, const QString &deviceId, int pairIndex);

    // Test tone: one second of 1 kHz on one stereo pair of one device.
    Q_INVOKABLE bool playTestTone(const QString &physicalOutputIdOrAddress);
    // The tone file's URL, written on first use; empty when it cannot be.
    QString testToneUri();

public slots:
    void onBusAdded(AudioBusData *data);
    void onBusRemoved(const QString &busId);
    void onBusVolumeEdited();
    void updatePflRouting();
    void pushLegLeads();
    void pollDeviceList();
    void endTestTone();
    void onSourceStateChanged(const QString &sourceId, int oldState, int newState);

signals:
    void devicesChanged();
    void busMuteChanged(const QString &busId, bool muted);
    void outputBusesChanged();
    void pflBusIdsChanged(const QStringList &busIds);

private:
    void takeOverBuses();
    void postBusSettings(const AudioBusData &bus, bool addFirst);
    static void refreshSnapshot(Published &published, engine::AudioBridge &bridge);
    void postToneCleanup();

    engine::AudioBridge *const m_bridge;
    QPointer<AudioConfigManager> m_config;
    PFLPlayer *m_pflPlayer = nullptr;
    QMap<QString, QPointer<AudioBusData>> m_buses;
    OutputBusModel *m_outputBusModel = nullptr;
    QStringList m_loadedBusIds;
    QSet<QString> m_mutedBusIds;
    QHash<QString, bool> m_dspApplied;
    QTimer m_devicePollTimer{this};
    QStringList m_lastDeviceIds;
    int m_watchCount = 0;
    QHash<QString, std::int64_t> m_pushedLeads;
    QHash<QString, std::int64_t> m_pendingLeads;
    std::shared_ptr<Published> m_published;
    QMetaObject::Connection m_levelConnection;
    QSet<QString> m_audibleSourceIds;
    bool m_testToneActive = false;
    QTimer m_testToneTimer{this};
    std::unique_ptr<QTemporaryDir> m_testToneDir;
};
