// The audio manager's core: taking the buses over, keeping the engine in
// step with their settings and routes, mutes and pre-fade-listen routing.
#include "modules/audio/runtime/AudioManager.h"

#include "engine/bridge/AudioBridge.h"
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/config/BusRoutes.h"
#include "modules/audio/models/AudioBusData.h"
#include "modules/audio/runtime/AudioManagerLogging.h"
#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/audio/runtime/OutputBusModel.h"
#include "modules/audio/runtime/PFLPlayer.h"
#include "modules/core/threading/Owner.h"

#include <QDebug>
#include <QTemporaryDir>

#include <chrono>
#include <utility>

const QString AudioManager::kTestToneBusId = QStringLiteral("hvx-test-tone-bus");
const QString AudioManager::kToneSourceId = QStringLiteral("hvx-test-tone");

namespace {

// A muted bus sounds at this master volume in the engine.
constexpr double kMutedDb = -144.0;

std::int64_t processSteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Band i is the i-th comma-separated element; an element that is no number
// keeps its band number but sets nothing; bands past the tenth are ignored.
QList<std::pair<int, double>> eqBands(const QString &config)
{
    QList<std::pair<int, double>> bands;
    const QStringList parts = config.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (int band = 0; band < parts.size() && band < 10; ++band) {
        bool ok = false;
        const double gain = parts.at(band).toDouble(&ok);
        if (ok)
            bands.append({band, gain});
    }
    return bands;
}

// "<name>" ("<id>"): texts quoted as the log stream quotes them.
QString nameAndId(const QString &name, const QString &id)
{
    QString text;
    QDebug(&text).nospace() << name << " (" << id << ")";
    return text;
}

} // namespace

AudioManager::AudioManager(engine::AudioBridge *bridge, AudioConfigManager *config, QObject *parent)
    : AudioManager(bridge, config, parent, SteadyClock{})
{
}

AudioManager::AudioManager(engine::AudioBridge *bridge, AudioConfigManager *config, QObject *parent,
                           SteadyClock steadyMs)
    : QObject(parent)
    , m_bridge(bridge)
    , m_config(config)
{
    // 1. The snapshot, refreshed on the bridge's thread as the engine
    //    reports levels.
    m_published = std::make_shared<Published>();
    m_published->steadyMs = steadyMs ? std::move(steadyMs) : SteadyClock(processSteadyMs);
    if (bridge) {
        m_levelConnection = connect(bridge, &engine::AudioBridge::busLevelChanged, bridge,
                                    [published = m_published, bridge] { refreshSnapshot(*published, *bridge); });
    }

    // 2. The engine carries these buses and their routes from its start.
    takeOverBuses();

    // 3.
    if (config) {
        connect(config, &AudioConfigManager::busAdded, this, &AudioManager::onBusAdded);
        connect(config, &AudioConfigManager::busRemoved, this, &AudioManager::onBusRemoved);
    }

    // 4.
    if (bridge) {
        m_pflPlayer = new PFLPlayer(collectPflBusIds(), bridge, this);
        m_pflPlayer->setSourceHandle(new AudioSourceStatus(PFLPlayer::kSourceId, bridge, this));

        m_outputBusModel = new OutputBusModel(config, bridge, this);
        connect(m_outputBusModel, &OutputBusModel::busesChanged, this, &AudioManager::outputBusesChanged);

        qRegisterMetaType<ctl::SourceState>("ctl::SourceState");
        connect(bridge, &engine::AudioBridge::sourceStateChanged, this,
                [this](const QString &id, ctl::SourceState from, ctl::SourceState to) {
                    onSourceStateChanged(id, static_cast<int>(from), static_cast<int>(to));
                });

        m_testToneTimer.setSingleShot(true);
        m_testToneTimer.setInterval(5000);
        connect(&m_testToneTimer, &QTimer::timeout, this, &AudioManager::endTestTone);

        m_lastDeviceIds = deviceIds();
        m_devicePollTimer.setInterval(1000);
        connect(&m_devicePollTimer, &QTimer::timeout, this, &AudioManager::pollDeviceList);

        if (config) {
            // A bus that is not taken over yet is routed when it is (a new
            // bus announces its first legs before it is added).
            connect(config, &AudioConfigManager::audioBusDataChanged, this, [this](AudioBusData *bus) {
                if (bus && m_buses.contains(bus->id()))
                    applyBusOutput(bus, "audioBusDataChanged");
            });
            if (PhysicalOutputRegistry *registry = config->outputs())
                connect(registry, &PhysicalOutputRegistry::syncGroupLeadsChanged, this, &AudioManager::pushLegLeads);
        }
        pushLegLeads();
        if (config) {
            connect(config, &AudioConfigManager::clockReferenceChanged, this, [this] {
                if (!m_config)
                    return;
                owner::post(m_bridge, [mode = m_config->clockReferenceMode(),
                                       deviceId = m_config->clockReferenceDeviceId()](engine::AudioBridge &b) {
                    b.setClockReferencePolicy(mode, deviceId);
                });
            });
        }
    }

    // 5. After step 3's connections: a bus change is handled before the
    //    pre-fade-listen routing follows it.
    if (config) {
        connect(config, &AudioConfigManager::pflConfigurationChanged, this, &AudioManager::updatePflRouting);
        connect(config, &AudioConfigManager::busRemoved, this, &AudioManager::updatePflRouting);
        connect(config, &AudioConfigManager::busAdded, this, &AudioManager::updatePflRouting);
    }
}

AudioManager::AudioManager(AudioConfigManager *config, QObject *parent)
    : QObject(parent)
    , m_bridge(nullptr)
    , m_config(config)
{
    m_published = std::make_shared<Published>();
    m_published->steadyMs = processSteadyMs;
    if (config) {
        connect(config, &AudioConfigManager::busAdded, this, &AudioManager::onBusAdded);
        connect(config, &AudioConfigManager::busRemoved, this, &AudioManager::onBusRemoved);
    }
}

AudioManager::~AudioManager()
{
    disconnect(m_levelConnection);
    delete m_pflPlayer;
    m_pflPlayer = nullptr;
    m_testToneDir.reset();
}

void AudioManager::takeOverBuses()
{
    if (!m_config)
        return;
    for (AudioBusData *bus : m_config->buses()) {
        m_buses.insert(bus->id(), bus);
        if (m_bridge) {
            connectBusToBridge(bus);
            postBusSettings(*bus, false);
        }
        m_loadedBusIds.append(bus->id());
        m_dspApplied.insert(bus->id(), true);
    }
}

void AudioManager::postBusSettings(const AudioBusData &bus, bool addFirst)
{
    owner::post(m_bridge, [addFirst, id = bus.id(), name = bus.name(), volume = double(bus.masterVolume()),
                           eq = bus.eqEnabled(), mono = bus.monoSumming(),
                           bands = eqBands(bus.eqConfig())](engine::AudioBridge &bridge) {
        if (addFirst && !bridge.addBus(id)) {
            qCWarning(svlAudioManager).noquote()
                << "Bus" << nameAndId(name, id)
                << "has no slot in the audio engine: it is stopped, or every spare bus slot is in use until the "
                   "application restarts.";
        }
        bridge.setBusMasterVolume(id, volume);
        bridge.setBusEqEnabled(id, eq);
        bridge.setBusMonoSumming(id, mono);
        for (const auto &[band, gain] : bands)
            bridge.setBusEqBandGain(id, band, gain);
    });
}

void AudioManager::onBusAdded(AudioBusData *data)
{
    if (!data || !m_bridge)
        return;
    const QString id = data->id();
    if (m_buses.contains(id)) {
        qCWarning(svlAudioManager) << "Bus already exists:" << id;
        return;
    }
    m_buses.insert(id, data);
    qCDebug(svlAudioManager) << "Added bus:" << data->name() << "id:" << id;
    postBusSettings(*data, true);
    connectBusToBridge(data);
    m_loadedBusIds.append(id);
    m_dspApplied.insert(id, true);
    applyBusOutput(data, "busAdded");
}

void AudioManager::onBusRemoved(const QString &busId)
{
    if (!m_buses.contains(busId))
        return;
    if (m_mutedBusIds.remove(busId)) {
        // The configuration has usually deleted the bus already.
        if (AudioBusData *bus = m_buses.value(busId))
            bus->setMuted(false);
        emit busMuteChanged(busId, false);
    }
    m_buses.remove(busId);
    m_loadedBusIds.removeAll(busId);
    m_dspApplied.remove(busId);
    owner::post(m_bridge, [busId](engine::AudioBridge &bridge) { bridge.removeBus(busId); });
    qCDebug(svlAudioManager) << "Removed bus:" << busId;
}

void AudioManager::connectBusToBridge(AudioBusData *bus)
{
    if (!bus || !m_bridge)
        return;
    connect(bus, &AudioBusData::masterVolumeChanged, this, [this, bus] {
        // A muted bus keeps its mute level; unmuting sends the volume.
        if (m_mutedBusIds.contains(bus->id()))
            return;
        owner::post(m_bridge, [id = bus->id(), volume = double(bus->masterVolume())](engine::AudioBridge &b) {
            b.setBusMasterVolume(id, volume);
        });
    });
    connect(bus, &AudioBusData::eqEnabledChanged, this, [this, bus] {
        owner::post(m_bridge,
                    [id = bus->id(), on = bus->eqEnabled()](engine::AudioBridge &b) { b.setBusEqEnabled(id, on); });
    });
    connect(bus, &AudioBusData::eqConfigChanged, this, [this, bus] {
        owner::post(m_bridge, [id = bus->id(), bands = eqBands(bus->eqConfig())](engine::AudioBridge &b) {
            for (const auto &[band, gain] : bands)
                b.setBusEqBandGain(id, band, gain);
        });
    });
    connect(bus, &AudioBusData::monoSummingChanged, this, [this, bus] {
        owner::post(m_bridge, [id = bus->id(), on = bus->monoSumming()](engine::AudioBridge &b) {
            b.setBusMonoSumming(id, on);
        });
    });
    connect(bus, &AudioBusData::legsChanged, this, [this, bus] {
        // A venue reload replaces every bus's legs and then announces the
        // ones that changed; routing each step of it would be undone anyway.
        if (m_config && m_config->saveSuspended())
            return;
        applyBusOutput(bus, "legsChanged");
    });
}

void AudioManager::applyBusOutput(AudioBusData *bus, const char *reason)
{
    if (!bus || !m_bridge)
        return;
    QList<engine::AudioBridge::AudioBusRoute> routes;
    QStringList routeTexts;
    for (const AudioDeviceTarget &target : audio::busRouteTargets(*bus)) {
        if (target.channelPair < 1)
            continue;
        routes.append({target.deviceId, target.channelPair - 1});
        routeTexts.append(target.deviceId + QLatin1Char('#') + QString::number(target.channelPair - 1));
    }
    owner::post(m_bridge, [label = nameAndId(bus->name(), bus->id()), id = bus->id(), routes, routeTexts,
                           why = QString::fromLatin1(reason)](engine::AudioBridge &bridge) {
        if (!bridge.knowsBus(id)) {
            qCWarning(svlAudioManager).noquote()
                << "Bus" << label << "cannot be routed on" << why
                << "- the audio engine does not carry this bus: every spare bus slot was in use when it was "
                   "created, so it reaches no output and no meter until the application is restarted.";
            return;
        }
        if (!bridge.setBusRoutes(id, routes)) {
            // ("dev#0", "dev#1"): each route quoted as the log stream quotes
            // text.
            QStringList quoted;
            for (const QString &route : routeTexts) {
                QString text;
                QDebug(&text).nospace() << route;
                quoted << text;
            }
            const QString list = QLatin1Char('(') + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
            qCWarning(svlAudioManager).noquote()
                << "Refused to route bus" << label << "to" << list << "on" << why
                << "- the bus is still on its previous routing. Either a declared device is no longer present, "
                   "or every hotplug slot for this run is already spoken for "
                   "(audioengine::Engine::Options::spareNodeSlots).";
        }
    });
    pushLegLeads();
}

// --- mutes -----------------------------------------------------------------------

void AudioManager::setBusMuted(const QString &busId, bool muted)
{
    AudioBusData *bus = m_buses.value(busId);
    if (!bus || muted == m_mutedBusIds.contains(busId))
        return;
    if (muted) {
        m_mutedBusIds.insert(busId);
        connect(bus, &AudioBusData::masterVolumeChanged, this, &AudioManager::onBusVolumeEdited,
                Qt::UniqueConnection);
    } else {
        m_mutedBusIds.remove(busId);
    }
    owner::post(m_bridge, [busId, volume = muted ? kMutedDb : double(bus->masterVolume())](engine::AudioBridge &b) {
        b.setBusMasterVolume(busId, volume);
    });
    bus->setMuted(muted);
    qCInfo(svlAudioManager) << "Bus" << bus->name() << (muted ? "muted" : "unmuted");
    emit busMuteChanged(busId, muted);
}

void AudioManager::toggleBusMute(const QString &busId)
{
    QString id = busId;
    if (id.isEmpty()) {
        if (m_loadedBusIds.isEmpty())
            return;
        id = m_loadedBusIds.first();
    }
    if (m_buses.contains(id))
        setBusMuted(id, !isBusMuted(id));
}

bool AudioManager::isBusMuted(const QString &busId) const
{
    return m_mutedBusIds.contains(busId);
}

void AudioManager::onBusVolumeEdited()
{
    if (auto *bus = qobject_cast<AudioBusData *>(sender()))
        setBusMuted(bus->id(), false);
}

QStringList AudioManager::busIds() const
{
    return m_buses.keys();
}

QList<QObject *> AudioManager::outputBuses() const
{
    return m_outputBusModel ? m_outputBusModel->buses() : QList<QObject *>();
}

void AudioManager::registerHandle(AudioSourceStatus *status, QObject *owner)
{
    if (status && m_outputBusModel)
        m_outputBusModel->trackHandle(status, owner);
}

// --- pre-fade listen ---------------------------------------------------------------

QStringList AudioManager::collectPflBusIds() const
{
    QStringList ids;
    if (!m_config)
        return ids;
    for (const AudioBusData *bus : m_config->buses()) {
        if (bus->pfl())
            ids.append(bus->id());
    }
    return ids;
}

void AudioManager::updatePflRouting()
{
    const QStringList ids = collectPflBusIds();
    if (m_pflPlayer)
        m_pflPlayer->setBusIds(ids);
    emit pflBusIdsChanged(ids);
}
