// The facade's bus table, bus settings, device list and media-clock
// reference.
#include "engine/bridge/AudioBridge.h"

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/Decibels.h"
#include "engine/bridge/Utf8Texts.h"

namespace engine {

bool AudioBridge::knowsBus(const QString &busId) const
{
    assertOwnThread();
    if (busId.isEmpty())
        return false;
    for (const BusConfig &bus : m_routing.buses) {
        if (bus.id == busId)
            return true;
    }
    return false;
}

QList<QString> AudioBridge::busIds() const
{
    assertOwnThread();
    QList<QString> ids;
    for (const BusConfig &bus : m_routing.buses) {
        if (!bus.id.isEmpty())
            ids.append(bus.id);
    }
    return ids;
}

bool AudioBridge::addBus(const QString &busId)
{
    assertOwnThread();
    if (busId.isEmpty() || !m_engine->isRunning())
        return false;
    if (knowsBus(busId))
        return true;
    const int index = m_engine->addBus(busId.toStdString());
    if (index < 0)
        return false;
    while (m_routing.buses.size() <= index)
        m_routing.buses.append(BusConfig{});
    m_routing.buses[index].id = busId;
    return true;
}

bool AudioBridge::removeBus(const QString &busId)
{
    assertOwnThread();
    if (!knowsBus(busId))
        return false;
    const int index = m_engine->removeBus(busId.toStdString());
    if (index < 0 || index >= m_routing.buses.size())
        return false;
    m_routing.buses[index].id.clear();
    return true;
}

void AudioBridge::setBusMasterVolume(const QString &busId, double dB)
{
    assertOwnThread();
    const int index = m_engine->busIndexOf(busId.toStdString());
    if (index >= 0)
        m_engine->setBusMasterGain(index, static_cast<float>(audioengine::dbToLinear(dB)));
}

void AudioBridge::setBusEqBandGain(const QString &busId, int band, double dB)
{
    assertOwnThread();
    const int index = m_engine->busIndexOf(busId.toStdString());
    if (index >= 0)
        m_engine->setBusEqBandGain(index, band, dB);
}

void AudioBridge::setBusEqEnabled(const QString &busId, bool on)
{
    assertOwnThread();
    const int index = m_engine->busIndexOf(busId.toStdString());
    if (index >= 0)
        m_engine->setBusEqEnabled(index, on);
}

void AudioBridge::setBusMonoSumming(const QString &busId, bool on)
{
    assertOwnThread();
    const int index = m_engine->busIndexOf(busId.toStdString());
    if (index >= 0)
        m_engine->setBusMonoSumming(index, on);
}

bool AudioBridge::setBusRoutes(const QString &busId, const QList<AudioBusRoute> &routes)
{
    assertOwnThread();
    std::vector<audioengine::Engine::BusRouteSpec> specs;
    specs.reserve(static_cast<std::size_t>(routes.size()));
    for (const AudioBusRoute &route : routes)
        specs.push_back({route.deviceId.toStdString(), route.pair});
    return m_engine->setBusRoutes(busId.toStdString(), specs);
}

bool AudioBridge::setBusRouteLeadNs(const QString &busId, const QString &deviceId, std::int32_t pair,
                                    std::int64_t leadNs)
{
    assertOwnThread();
    return m_engine->setBusRouteLeadNs(busId.toStdString(), deviceId.toStdString(), pair, leadNs);
}

void AudioBridge::setOutputLeadNs(const QString &endpointId, std::int64_t leadNs)
{
    assertOwnThread();
    m_engine->setOutputLeadNs(endpointId.toStdString(), leadNs);
}

bool AudioBridge::setDeviceChannelMap(const QString &deviceId, const QMap<std::int32_t, QList<QString>> &map)
{
    assertOwnThread();
    std::vector<std::pair<int, std::vector<std::string>>> entries;
    entries.reserve(static_cast<std::size_t>(map.size()));
    // QMap walks its keys in ascending order, which is the order the engine takes.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.emplace_back(it.key(), toUtf8List(it.value()));
    return m_engine->setDeviceChannelMap(deviceId.toStdString(), entries);
}

QList<AudioDeviceInfo> AudioBridge::availableDevices() const
{
    // Any thread: the endpoint list guards itself.
    QList<AudioDeviceInfo> devices;
    if (!m_endpoints)
        return devices;
    for (const audioengine::AudioEndpoint &endpoint : m_endpoints->endpoints())
        devices.append({QString::fromStdString(endpoint.id), QString::fromStdString(endpoint.name),
                        endpoint.channels});
    return devices;
}

QList<QString> AudioBridge::outputDeviceIds() const
{
    assertOwnThread();
    QList<QString> ids;
    for (const OutputDeviceConfig &device : m_routing.devices)
        ids.append(device.id);
    return ids;
}

clk::SyncStats AudioBridge::deviceStats(const QString &deviceId) const
{
    assertOwnThread();
    return m_engine->deviceStats(deviceId.toStdString());
}

std::int64_t AudioBridge::underrunFrames() const
{
    assertOwnThread();
    return m_engine->underrunFrames();
}

void AudioBridge::setClockReferencePolicy(const QString &policy, const QString &deviceId)
{
    assertOwnThread();
    // Modes of the engine's policy: 0 any device, 1 only the named one,
    // 2 none (the internal pacer).
    clk::ReferencePolicy reference;
    if (policy == QLatin1String("internal")) {
        reference.mode = 2;
    } else if (policy == QLatin1String("device")) {
        reference.mode = 1;
        reference.deviceId = deviceId.toStdString();
    }
    m_engine->setClockReferencePolicy(reference);
}

QString AudioBridge::clockReferenceDeviceId() const
{
    assertOwnThread();
    return QString::fromStdString(m_engine->clockReferenceDeviceId());
}

} // namespace engine
