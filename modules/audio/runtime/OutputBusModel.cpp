#include "modules/audio/runtime/OutputBusModel.h"

#include "engine/bridge/AudioBridge.h"
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/runtime/ActiveTitle.h"
#include "modules/audio/runtime/BusStrip.h"

#include <QStringList>
#include <QVariant>

namespace {

// Connects by signature, for handles and owners of any class; one without
// the signal never reports it.
void connectIfPresent(QObject *sender, const char *signal, const QObject *receiver, const char *slot)
{
    if (sender->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal + 1).constData()) < 0)
        return;
    QObject::connect(sender, signal, receiver, slot);
}

} // namespace

OutputBusModel::OutputBusModel(AudioConfigManager *config, engine::AudioBridge *bridge, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    if (config) {
        connect(config, &AudioConfigManager::busesChanged, this, &OutputBusModel::rebuildStrips);
        connect(config, &AudioConfigManager::busAdded, this, &OutputBusModel::rebuildStrips);
        connect(config, &AudioConfigManager::busRemoved, this, &OutputBusModel::rebuildStrips);
        connect(config, &AudioConfigManager::audioBusDataChanged, this, [this](AudioBusData *bus) {
            if (!bus)
                return;
            if (BusStrip *strip = m_stripIndex.value(bus->id()))
                strip->refreshLegs();
        });
        connect(config, &AudioConfigManager::pflConfigurationChanged, this, &OutputBusModel::rebuildStrips);
    }
    if (bridge)
        connect(bridge, &engine::AudioBridge::busLevelChanged, this, &OutputBusModel::onBusLevel);
    rebuildStrips();
}

OutputBusModel::~OutputBusModel() = default;

QList<QObject *> OutputBusModel::buses() const
{
    QList<QObject *> strips;
    strips.reserve(m_strips.size());
    for (BusStrip *strip : m_strips)
        strips.append(strip);
    return strips;
}

void OutputBusModel::rebuildStrips()
{
    const QList<BusStrip *> old = std::exchange(m_strips, {});
    m_stripIndex.clear();
    for (BusStrip *strip : old) {
        // Nothing reaches an outgoing strip any more; it goes once the
        // bindings and handlers that may hold it have let go.
        strip->disconnect(this);
        strip->deleteLater();
    }
    if (m_config) {
        for (AudioBusData *bus : m_config->buses()) {
            if (!bus || bus->pfl())
                continue;
            auto *strip = new BusStrip(bus, this);
            m_strips.append(strip);
            m_stripIndex.insert(bus->id(), strip);
        }
    }
    regroup();
    emit busesChanged();
}

void OutputBusModel::regroup()
{
    for (BusStrip *strip : std::as_const(m_strips)) {
        QList<QObject *> titles;
        for (const TrackedHandle &entry : std::as_const(m_handles)) {
            if (!entry.active || !entry.owner)
                continue;
            const QStringList busIds = entry.owner->property("busIds").toStringList();
            if (busIds.contains(strip->busId()) && entry.title)
                titles.append(entry.title.data());
        }
        strip->setActiveTitles(titles);
    }
}

void OutputBusModel::trackHandle(QObject *handle, QObject *owner)
{
    if (!handle || !owner)
        return;
    TrackedHandle entry;
    entry.handleKey = handle;
    entry.ownerKey = owner;
    entry.owner = owner;
    entry.title = new ActiveTitle(handle, owner, this);
    m_handles.append(entry);

    connectIfPresent(handle, SIGNAL(started()), this, SLOT(onHandleStarted()));
    connectIfPresent(handle, SIGNAL(stopped()), this, SLOT(onHandleStopped()));
    connectIfPresent(owner, SIGNAL(busIdsChanged()), this, SLOT(onRoutingChanged()));
    connect(handle, &QObject::destroyed, this, [this, handle] { dropEntries(handle, true); });
    connect(owner, &QObject::destroyed, this, [this, owner] { dropEntries(owner, false); });
}

void OutputBusModel::dropEntries(QObject *gone, bool asHandle)
{
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        if ((asHandle ? it->handleKey : it->ownerKey) != gone) {
            ++it;
            continue;
        }
        if (it->title)
            it->title->deleteLater();
        it = m_handles.erase(it);
    }
    regroup();
}

void OutputBusModel::markActive(QObject *handle, bool active)
{
    for (TrackedHandle &entry : m_handles) {
        if (entry.handleKey == handle) {
            entry.active = active;
            break;
        }
    }
    regroup();
}

void OutputBusModel::setHandleActive(QObject *handle, bool active)
{
    markActive(handle, active);
}

void OutputBusModel::onHandleStarted()
{
    markActive(sender(), true);
}

void OutputBusModel::onHandleStopped()
{
    markActive(sender(), false);
}

void OutputBusModel::onRoutingChanged()
{
    regroup();
}

void OutputBusModel::onBusLevel(const QString &busId, const QList<double> &rmsDb, const QList<double> &peakDb)
{
    if (BusStrip *strip = m_stripIndex.value(busId))
        strip->setLevel(rmsDb, peakDb);
}
