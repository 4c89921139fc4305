#include "modules/audio/config/AudioConfigManager.h"

#include "modules/audio/config/AudioConfigLogging.h"
#include "modules/audio/config/BusRepository.h"
#include "modules/core/config/NewId.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/Stores.h"
#include "modules/core/persistence/VenueClock.h"
#include "modules/core/persistence/VenueRepository.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/AudioDeviceOutput.h"

#include <QHash>
#include <QJsonArray>

#include <utility>

namespace {

QString clockModeOf(const QString &mode)
{
    return mode == QLatin1String("internal") || mode == QLatin1String("device") ? mode : QStringLiteral("auto");
}

bool hasEnabledLegOn(const AudioBusData &bus, const QString &outputId)
{
    for (const Leg &leg : bus.legs()) {
        if (leg.enabled && leg.physicalOutputId == outputId)
            return true;
    }
    return false;
}

} // namespace

AudioConfigManager::AudioConfigManager(QObject *parent)
    : AbstractConfigManager(parent)
{
}

AudioConfigManager::~AudioConfigManager() = default;

// --- buses ---------------------------------------------------------------------

AudioBusData *AudioConfigManager::bus(const QString &id) const
{
    for (AudioBusData *bus : m_buses) {
        if (bus->id() == id)
            return bus;
    }
    return nullptr;
}

QString AudioConfigManager::busIdForNumber(std::int32_t n) const
{
    if (n <= 0)
        return {};
    for (const AudioBusData *bus : m_buses) {
        if (bus->number() == n)
            return bus->id();
    }
    return {};
}

AudioBusData *AudioConfigManager::makeBus(const QString &name)
{
    auto *bus = new AudioBusData(this);
    bus->setOutputSource(m_outputs.data());
    bus->setName(name);
    return bus;
}

void AudioConfigManager::connectBusSignals(AudioBusData *bus)
{
    connect(bus, &AudioBusData::configChanged, this, [this, bus] {
        if (saveSuspended())
            return;
        saveBuses();
        emit audioBusDataChanged(bus);
    });
    connect(bus, &AudioBusData::pflChanged, this, &AudioConfigManager::pflConfigurationChanged);
    connect(bus, &AudioBusData::legsChanged, this, [this] {
        if (m_outputs)
            m_outputs->notifyClaimsChanged();
    });
}

void AudioConfigManager::createDefaultBuses()
{
    qCDebug(svlAudioConfig) << "Creating default bus configurations";
    AudioBusData *main = makeBus(tr("Default Bus"));
    connectBusSignals(main);
    m_buses.append(main);

    AudioBusData *pfl = makeBus(tr("PFL Bus"));
    pfl->setPfl(true);
    connectBusSignals(pfl);
    m_buses.append(pfl);

    // Buses an older store is about to bring would otherwise sit beside
    // these two, with the numbers 1 and 2 taken.
    if (!legacyImportPending())
        saveBuses();
    emit busesChanged();
}

AudioBusData *AudioConfigManager::createBus(const QString &name, const QString &physicalOutputId)
{
    AudioBusData *bus = makeBus(name);
    connectBusSignals(bus);
    if (!physicalOutputId.isEmpty())
        bus->addOutputLeg(physicalOutputId);
    m_buses.append(bus);
    saveBuses();
    emit busesChanged();
    emit busAdded(bus);
    return bus;
}

bool AudioConfigManager::deleteBus(const QString &id)
{
    AudioBusData *doomed = bus(id);
    if (!doomed)
        return false;
    m_buses.removeOne(doomed);
    if (stores() && storesOpen())
        BusRepository(stores()->arena, nullptr).remove(id);
    delete doomed;
    if (m_outputs)
        m_outputs->notifyClaimsChanged();
    emit busesChanged();
    emit busRemoved(id);
    qCDebug(svlAudioConfig) << "Deleted bus:" << id;
    return true;
}

void AudioConfigManager::destroyBuses()
{
    const QList<AudioBusData *> buses = std::exchange(m_buses, {});
    qDeleteAll(buses);
}

AudioBusData *AudioConfigManager::busByOutput(const QString &outputId) const
{
    if (outputId.isEmpty())
        return nullptr;
    for (AudioBusData *bus : m_buses) {
        if (hasEnabledLegOn(*bus, outputId))
            return bus;
    }
    return nullptr;
}

QStringList AudioConfigManager::busIdsOnOutput(const QString &physicalOutputId, const QString &excludeBusId) const
{
    QStringList ids;
    if (physicalOutputId.isEmpty())
        return ids;
    for (const AudioBusData *bus : m_buses) {
        if (bus->id() != excludeBusId && hasEnabledLegOn(*bus, physicalOutputId) && !ids.contains(bus->id()))
            ids.append(bus->id());
    }
    return ids;
}

bool AudioConfigManager::outputHasConflict(const QString &physicalOutputId, const QString &excludeBusId) const
{
    return !busIdsOnOutput(physicalOutputId, excludeBusId).isEmpty();
}

QList<Leg> AudioConfigManager::legsPlayingHere(const AudioBusData *bus) const
{
    QList<Leg> legs;
    if (!bus || !m_outputs)
        return legs;
    for (const Leg &leg : bus->legs()) {
        if (!leg.enabled)
            continue;
        const PhysicalOutput *output = m_outputs->output(leg.physicalOutputId);
        if (output && output->ports() != 0 && (output->present || output->kind() == OutputKind::NdiSender))
            legs.append(leg);
    }
    return legs;
}

QList<OtherVenueLegs> AudioConfigManager::legsInOtherVenues(const QString &busId) const
{
    if (!stores() || !storesOpen())
        return {};
    return BusRepository(stores()->arena, nullptr).legsInOtherVenues(busId);
}

// --- stores --------------------------------------------------------------------

void AudioConfigManager::loadFromStores(const Stores &stores)
{
    QSqlDatabase arena = stores.arena;
    importVenueClockOnce(arena, stores.director);
    const VenueClock clock = VenueRepository(arena, {}).clock(activeVenueId(arena));

    destroyBuses();
    const QList<QJsonObject> stored = BusRepository(arena, nullptr).loadAll();
    for (const QJsonObject &json : stored) {
        AudioBusData *bus = AudioBusData::fromJson(json, this);
        if (!bus)
            continue;
        bus->setOutputSource(m_outputs.data());
        connectBusSignals(bus);
        m_buses.append(bus);
        qCDebug(svlAudioConfig) << "Loaded bus:" << bus->name() << "id:" << bus->id() << "legs:" << bus->legs().size();
    }
    if (m_buses.isEmpty())
        createDefaultBuses();

    adoptClock(clock.mode, clock.deviceId);
    emit busesChanged();
    qCInfo(svlAudioConfig) << "Loaded" << m_buses.size() << "bus configurations";
}

void AudioConfigManager::saveToStores(const Stores &) const
{
    saveBuses();
    saveClockReference();
}

void AudioConfigManager::saveBuses() const
{
    if (!stores() || !storesOpen() || saveSuspended())
        return;
    // New legs refer to output rows, which must exist before the legs do.
    if (m_outputs)
        m_outputs->saveIfDirty();
    BusRepository repository(stores()->arena, nullptr);
    const QList<AudioBusData *> buses = m_buses;
    for (AudioBusData *bus : buses) {
        if (repository.save(bus->toJson()) && bus->number() == 0)
            bus->setNumber(repository.numberOf(bus->id()));
    }
    qCDebug(svlAudioConfig) << "Saved" << m_buses.size() << "bus configurations";
}

void AudioConfigManager::reloadVenueScoped(const Stores &stores)
{
    // Bus rows are shared by every venue: only the legs and the clock change.
    QHash<QString, QList<Leg>> legsById;
    const QList<QJsonObject> stored = BusRepository(stores.arena, nullptr).loadAll();
    for (const QJsonObject &json : stored) {
        QList<Leg> legs;
        const QJsonArray array = json.value(QLatin1String("legs")).toArray();
        for (const QJsonValue &leg : array)
            legs.append(Leg::fromJson(leg.toObject()));
        legsById.insert(json.value(QLatin1String("id")).toString(), legs);
    }
    for (AudioBusData *bus : std::as_const(m_buses)) {
        const bool hadLegs = !bus->legs().isEmpty();
        bus->setLegs(legsById.value(bus->id()));
        if (hadLegs || !bus->legs().isEmpty())
            emit audioBusDataChanged(bus);
    }

    const VenueClock clock = VenueRepository(stores.arena, {}).clock(activeVenueId(stores.arena));
    const QString mode = m_clockMode;
    const QString deviceId = m_clockDeviceId;
    adoptClock(clock.mode, clock.deviceId);
    if (mode != m_clockMode || deviceId != m_clockDeviceId)
        emit clockReferenceChanged();
}

// --- outputs -------------------------------------------------------------------

void AudioConfigManager::setOutputs(PhysicalOutputRegistry *registry)
{
    if (m_outputs == registry)
        return;
    if (m_outputs)
        disconnect(m_outputs.data(), nullptr, this, nullptr);
    m_outputs = registry;
    for (AudioBusData *bus : std::as_const(m_buses))
        bus->setOutputSource(registry);
    if (!registry)
        return;
    connect(registry, &PhysicalOutputRegistry::outputsChanged, this, [this] {
        if (saveSuspended())
            return;
        const QList<AudioBusData *> buses = m_buses;
        for (AudioBusData *bus : buses) {
            if (!bus->legs().isEmpty())
                emit audioBusDataChanged(bus);
        }
    });
}

void AudioConfigManager::setPresentDeviceIds(const QStringList &deviceIds)
{
    if (!m_outputs)
        return;
    m_outputs->setPresentFor(
        [](const PhysicalOutput &output) { return output.kind() == OutputKind::AudioDevice; },
        [&deviceIds](const PhysicalOutput &output) {
            const std::optional<AudioDeviceTarget> target = AudioBusData::parseDeviceAddress(output.address);
            return target && deviceIds.contains(target->deviceId);
        });
}

namespace {

const AudioDeviceOutput *deviceOutput(const PhysicalOutputRegistry *registry, const QString &outputId)
{
    return registry ? dynamic_cast<const AudioDeviceOutput *>(registry->output(outputId)) : nullptr;
}

} // namespace

QString AudioConfigManager::createDeviceOutput(const QString &label)
{
    if (!m_outputs)
        return {};
    AudioDeviceOutput output;
    output.outputId = newId();
    output.label = label.trimmed();
    if (output.label.isEmpty())
        output.label = tr("New audio output");
    return m_outputs->upsert(output) ? output.outputId : QString();
}

QString AudioConfigManager::deviceOutputId(const QString &deviceId, int channelPair) const
{
    if (!m_outputs || deviceId.isEmpty())
        return {};
    const QString address = AudioBusData::deviceAddress(deviceId, channelPair);
    for (const ValuePtr<PhysicalOutput> &output : m_outputs->outputs()) {
        if (output->kind() == OutputKind::AudioDevice && output->address == address)
            return output->outputId;
    }
    return {};
}

bool AudioConfigManager::setDeviceOutputAddress(const QString &outputId, const QString &deviceId, int channelPair,
                                                int backend)
{
    const AudioDeviceOutput *held = deviceOutput(m_outputs, outputId);
    if (!held)
        return false;
    AudioDeviceOutput copy = *held;
    if (!deviceId.isEmpty()) {
        if (channelPair <= 0) {
            qCWarning(svlAudioConfig) << "Refusing to address audio output" << outputId << "at pair" << channelPair
                                      << "- pairs are 1-based";
            return false;
        }
        copy.address = AudioBusData::deviceAddress(deviceId, channelPair);
        copy.backend = backend;
    } else {
        copy.address.clear();
    }
    return m_outputs->upsert(copy);
}

QString AudioConfigManager::deviceIdOf(const QString &outputId) const
{
    const AudioDeviceOutput *output = deviceOutput(m_outputs, outputId);
    if (!output)
        return {};
    const std::optional<AudioDeviceTarget> target = AudioBusData::parseDeviceAddress(output->address);
    return target ? target->deviceId : QString();
}

int AudioConfigManager::channelPairOf(const QString &outputId) const
{
    const AudioDeviceOutput *output = deviceOutput(m_outputs, outputId);
    if (!output)
        return 0;
    const std::optional<AudioDeviceTarget> target = AudioBusData::parseDeviceAddress(output->address);
    return target ? target->channelPair : 0;
}

int AudioConfigManager::backendOf(const QString &outputId) const
{
    const AudioDeviceOutput *output = deviceOutput(m_outputs, outputId);
    return output ? output->backend : 0;
}

bool AudioConfigManager::setDeviceOutputBackend(const QString &outputId, int backend)
{
    const AudioDeviceOutput *held = deviceOutput(m_outputs, outputId);
    if (!held)
        return false;
    if (held->backend == backend)
        return true;
    AudioDeviceOutput copy = *held;
    copy.backend = backend;
    copy.address.clear();
    return m_outputs->upsert(copy);
}

// --- clock reference -----------------------------------------------------------

void AudioConfigManager::setClockReference(const QString &mode, const QString &deviceId)
{
    QString newMode = clockModeOf(mode);
    if (newMode == QLatin1String("device") && deviceId.isEmpty())
        newMode = QStringLiteral("auto");
    const QString newDeviceId = newMode == QLatin1String("device") ? deviceId : m_clockDeviceId;
    if (newMode == m_clockMode && newDeviceId == m_clockDeviceId)
        return;
    m_clockMode = newMode;
    m_clockDeviceId = newDeviceId;
    saveClockReference();
    emit clockReferenceChanged();
}

void AudioConfigManager::adoptClock(const QString &mode, const QString &deviceId)
{
    m_clockMode = clockModeOf(mode);
    m_clockDeviceId = deviceId;
    if (m_clockMode == QLatin1String("device") && m_clockDeviceId.isEmpty())
        m_clockMode = QStringLiteral("auto");
}

void AudioConfigManager::saveClockReference() const
{
    if (!stores() || !storesOpen() || saveSuspended())
        return;
    VenueRepository(stores()->arena, {}).setClock(activeVenueId(stores()->arena),
                                                  VenueClock{m_clockMode, m_clockDeviceId});
}
