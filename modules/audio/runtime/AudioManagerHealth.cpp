// The audio manager's route leads, leg health, clock status and the engine
// status snapshot it reads them from.
#include "modules/audio/runtime/AudioManager.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/clk/ClockService.h"
#include "engine/clk/LockState.h"
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/models/AudioBusData.h"
#include "modules/core/threading/Owner.h"
#include "modules/outputs/models/LegHealth.h"

#include <QThread>

#include <algorithm>

namespace {

// The snapshot is read at most this often from the engine.
constexpr std::int64_t kRefreshIntervalMs = 250;

std::uint64_t count(std::int64_t value)
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
}

} // namespace

QString AudioManager::routeLeadKey(const QString &busId, const QString &deviceId, int pairIndex)
{
    return busId + QLatin1Char('#') + deviceId + QLatin1Char('#') + QString::number(pairIndex);
}

void AudioManager::refreshSnapshot(Published &published, engine::AudioBridge &bridge)
{
    const std::lock_guard lock(published.mutex);
    const std::int64_t now = published.steadyMs();
    if (published.lastRefreshMs >= 0 && now - published.lastRefreshMs < kRefreshIntervalMs)
        return;
    published.lastRefreshMs = now;
    for (const QString &deviceId : std::as_const(published.statsDeviceIds))
        published.deviceStats.insert(deviceId, bridge.deviceStats(deviceId));
    published.referenceDeviceId = bridge.clockReferenceDeviceId();
    const clk::ClockService &clock = bridge.clockService();
    published.lockStateName = QString::fromLatin1(clk::lockStateName(clock.state()));
    published.sampleRate = clock.timeMap().sampleRate;
}

void AudioManager::pushLegLeads()
{
    if (!m_bridge || !m_config || !m_config->outputs())
        return;
    const PhysicalOutputRegistry *registry = m_config->outputs();
    QSet<QString> seen;
    for (const AudioBusData *bus : m_config->buses()) {
        const QList<AudioDeviceTarget> targets = bus->deviceTargets();
        for (const AudioDeviceTarget &target : targets) {
            if (target.virtualEndpoint)
                continue;
            const PhysicalOutput *output = registry->output(target.outputId);
            if (!output)
                continue;
            const int pairIndex = target.channelPair - 1;
            const QString key = routeLeadKey(bus->id(), target.deviceId, pairIndex);
            seen.insert(key);
            const std::int64_t lead = output->latencyOffsetNs;
            const auto pushed = m_pushedLeads.constFind(key);
            const auto pending = m_pendingLeads.constFind(key);
            if ((pushed != m_pushedLeads.cend() && *pushed == lead) ||
                (pending != m_pendingLeads.cend() && *pending == lead))
                continue;
            m_pendingLeads.insert(key, lead);
            owner::ask(
                m_bridge, this,
                [busId = bus->id(), deviceId = target.deviceId, pairIndex, lead](engine::AudioBridge &bridge) {
                    return bridge.setBusRouteLeadNs(busId, deviceId, pairIndex, lead);
                },
                [this, key, lead](bool taken) {
                    const auto waiting = m_pendingLeads.constFind(key);
                    if (waiting != m_pendingLeads.cend() && *waiting == lead)
                        m_pendingLeads.remove(key);
                    // A refused lead is in neither map, so the next pass
                    // sends it again.
                    if (taken)
                        m_pushedLeads.insert(key, lead);
                });
        }
    }
    m_pendingLeads.removeIf([&seen](const auto &entry) { return !seen.contains(entry.key()); });
    m_pushedLeads.removeIf([&seen](const auto &entry) { return !seen.contains(entry.key()); });
}

bool AudioManager::isOutputDriven(const QString &outputId) const
{
    for (const QPointer<AudioBusData> &bus : m_buses) {
        if (!bus)
            continue;
        for (const Leg &leg : bus->legs()) {
            if (leg.enabled && leg.physicalOutputId == outputId)
                return true;
        }
    }
    return false;
}

AudioManager::ClockStatus AudioManager::clockStatus() const
{
    ClockStatus status;
    if (!m_bridge)
        return status;
    if (QThread::currentThread() == m_bridge->thread()) {
        status.referenceDeviceId = m_bridge->clockReferenceDeviceId();
        const clk::ClockService &clock = m_bridge->clockService();
        status.lockStateName = QString::fromLatin1(clk::lockStateName(clock.state()));
        status.sampleRate = clock.timeMap().sampleRate;
        return status;
    }
    const std::lock_guard lock(m_published->mutex);
    status.referenceDeviceId = m_published->referenceDeviceId;
    status.lockStateName = m_published->lockStateName;
    status.sampleRate = m_published->sampleRate;
    return status;
}

QVariantMap AudioManager::legHealth(const QString &outputId) const
{
    LegHealth health;
    health.driven = isOutputDriven(outputId);

    const PhysicalOutputRegistry *registry = m_config ? m_config->outputs() : nullptr;
    const PhysicalOutput *output = registry ? registry->output(outputId) : nullptr;
    const std::optional<AudioDeviceTarget> address =
        output ? AudioBusData::parseDeviceAddress(output->address) : std::nullopt;

    clk::SyncStats stats;
    QString referenceDeviceId;
    if (address && m_bridge) {
        if (QThread::currentThread() == m_bridge->thread()) {
            stats = m_bridge->deviceStats(address->deviceId);
            referenceDeviceId = m_bridge->clockReferenceDeviceId();
        } else {
            // The first ask only names the device; its figures come with
            // the next refresh.
            const std::lock_guard lock(m_published->mutex);
            m_published->statsDeviceIds.insert(address->deviceId);
            stats = m_published->deviceStats.value(address->deviceId);
            referenceDeviceId = m_published->referenceDeviceId;
        }
    }

    std::int64_t leadNs = 0;
    if (m_config && address) {
        if (const AudioBusData *bus = m_config->busByOutput(outputId))
            leadNs = m_pushedLeads.value(routeLeadKey(bus->id(), address->deviceId, address->channelPair - 1), 0);
    }

    health.ticks = count(stats.ticks);
    health.repeats = count(stats.repeats);
    health.drops = count(stats.drops);
    health.jitterMs = double(stats.jitterNs) / 1e6;
    health.lockStateName = QString::fromLatin1(clk::lockStateName(stats.lockState));
    health.leadMs = double(leadNs) / 1e6;
    health.selectMs = output ? double(output->latencyOffsetNs) / 1e6 : 0.0;
    health.ringFrames = 0;
    health.ringBytes = 0;
    health.trimShortfallMs = 0.0;
    health.driftPpm = double(stats.correctionPpb) / 1000.0;
    health.clockSource = address && !referenceDeviceId.isEmpty() && referenceDeviceId == address->deviceId;
    health.ringError.clear();
    return health.toVariantMap();
}
