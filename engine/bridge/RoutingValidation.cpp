#include "engine/bridge/RoutingValidation.h"

#include <QSet>

namespace engine {

namespace {

// The placeholders are filled in one pass: an id that itself holds "%2"
// must not be taken for the next placeholder.
void checkBuses(const RoutingConfig &config, QList<QString> &messages)
{
    if (config.buses.isEmpty())
        messages.append(QStringLiteral("at least one bus is required"));

    QSet<QString> seen;
    for (const BusConfig &bus : config.buses) {
        if (bus.id.isEmpty()) {
            messages.append(QStringLiteral("bus id must not be empty"));
            continue;
        }
        if (seen.contains(bus.id))
            messages.append(QStringLiteral("duplicate bus id: %1").arg(bus.id));
        seen.insert(bus.id);
    }
}

void checkPairs(const OutputDeviceConfig &device, const QSet<QString> &busIds,
                QList<QString> &messages)
{
    const std::int32_t pairCount = device.channelCount / 2;
    const QString pairCountText = QString::number(pairCount);
    // The same bus may play on several devices, but only once on each.
    QSet<QString> assigned;
    for (auto it = device.pairBuses.cbegin(); it != device.pairBuses.cend(); ++it) {
        const std::int32_t pair = it.key();
        const QString pairText = QString::number(pair);
        if (pair < 0 || pair >= pairCount) {
            messages.append(QStringLiteral("device %1: channel pair %2 out of range [0, %3)")
                                .arg(device.id, pairText, pairCountText));
            continue;
        }
        for (const QString &busId : it.value()) {
            if (!busIds.contains(busId))
                messages.append(QStringLiteral("device %1 pair %2: references unknown bus '%3'")
                                    .arg(device.id, pairText, busId));
            if (assigned.contains(busId))
                messages.append(QStringLiteral("device %1: bus '%2' assigned more than once")
                                    .arg(device.id, busId));
            assigned.insert(busId);
        }
    }
}

void checkDevices(const RoutingConfig &config, QList<QString> &messages)
{
    QSet<QString> busIds;
    for (const BusConfig &bus : config.buses) {
        if (!bus.id.isEmpty())
            busIds.insert(bus.id);
    }

    QSet<QString> seen;
    for (const OutputDeviceConfig &device : config.devices) {
        if (!device.id.isEmpty()) {
            if (seen.contains(device.id))
                messages.append(QStringLiteral("duplicate device id: %1").arg(device.id));
            seen.insert(device.id);
        }
        if (device.channelCount < 2 || device.channelCount % 2 != 0)
            messages.append(QStringLiteral("device %1: channelCount must be even and >= 2 (got %2)")
                                .arg(device.id, QString::number(device.channelCount)));
        checkPairs(device, busIds, messages);
    }
}

const OutputDeviceConfig *findDevice(const RoutingConfig &config, const QString &id)
{
    for (const OutputDeviceConfig &device : config.devices) {
        if (device.id == id)
            return &device;
    }
    return nullptr;
}

// Each chain ends: every step either stops or adds a new id to `visited`.
void checkFallbackChain(const RoutingConfig &config, const OutputDeviceConfig &start,
                        QList<QString> &messages)
{
    QSet<QString> visited{start.id};
    QString current = start.fallbackDeviceId;
    while (!current.isEmpty()) {
        if (visited.contains(current)) {
            messages.append(QStringLiteral("fallback chain starting at '%1' reaches a cycle at '%2'")
                                .arg(start.id, current));
            return;
        }
        visited.insert(current);
        const OutputDeviceConfig *next = findDevice(config, current);
        if (!next) {
            messages.append(QStringLiteral("device '%1' falls back to undefined device '%2'")
                                .arg(start.id, current));
            return;
        }
        current = next->fallbackDeviceId;
    }
}

} // namespace

ValidationResult validate(const RoutingConfig &config)
{
    ValidationResult result;
    checkBuses(config, result.messages);
    checkDevices(config, result.messages);
    for (const OutputDeviceConfig &device : config.devices) {
        if (!device.fallbackDeviceId.isEmpty())
            checkFallbackChain(config, device, result.messages);
    }
    result.ok = result.messages.isEmpty();
    return result;
}

} // namespace engine
