#include "modules/audio/config/RoutingConfigBuilder.h"

#include "engine/bridge/RoutingValidation.h"
#include "modules/audio/config/AudioConfigLogging.h"
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/config/BusRoutes.h"

#include <QMap>

#include <algorithm>

namespace audio {

namespace {

// Whole pairs only: an odd last channel cannot carry a stereo pair.
std::int32_t evenChannels(std::int32_t channels)
{
    return std::max<std::int32_t>(2, channels - channels % 2);
}

} // namespace

engine::RoutingConfig buildRoutingConfig(const AudioConfigManager &config,
                                         const QList<engine::AudioDeviceInfo> &presentDevices)
{
    engine::RoutingConfig routing;
    // QMap orders the ids by their UTF-16 text, case-sensitively.
    QMap<QString, engine::OutputDeviceConfig> devices;

    for (const AudioBusData *bus : config.buses()) {
        routing.buses.append(engine::BusConfig{bus->id()});

        const QList<AudioDeviceTarget> targets = busRouteTargets(*bus);
        for (const AudioDeviceTarget &target : std::as_const(targets)) {
            const std::int32_t pair = target.channelPair - 1;
            if (pair < 0)
                continue;
            engine::OutputDeviceConfig &device = devices[target.deviceId];
            device.id = target.deviceId;
            if (target.virtualEndpoint) {
                device.virtualEndpoint = true;
                device.sampleRate = 48000;
                device.channelCount = std::max<std::int32_t>(device.channelCount, 2);
            }
            device.pairBuses[pair].append(bus->id());
            // Computed wide: a pair number near the top of the range must
            // not wrap the channel count.
            const qint64 needed = 2 * qint64(pair) + 2;
            if (device.channelCount < needed)
                device.channelCount = static_cast<std::int32_t>(std::min<qint64>(needed, 0x7ffffffe));
        }
    }

    for (const engine::AudioDeviceInfo &present : presentDevices) {
        if (present.id.isEmpty() || devices.contains(present.id))
            continue;
        engine::OutputDeviceConfig device;
        device.id = present.id;
        device.channelCount = evenChannels(present.channelCount);
        devices.insert(present.id, device);
    }

    for (engine::OutputDeviceConfig &device : devices) {
        device.channelCount = std::max<std::int32_t>(device.channelCount, 2);
        routing.devices.append(device);
    }
    return routing;
}

engine::ValidationResult validateRoutingConfig(const engine::RoutingConfig &config, const QString &context)
{
    engine::ValidationResult result = engine::validate(config);
    for (const QString &message : std::as_const(result.messages))
        qCWarning(svlAudioConfig).noquote() << QStringLiteral("Audio routing (%1) is invalid: %2").arg(context, message);
    return result;
}

} // namespace audio
