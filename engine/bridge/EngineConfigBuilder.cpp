#include "engine/bridge/EngineConfigBuilder.h"

namespace engine {

namespace {

audioengine::EngineDevice toEngineDevice(const OutputDeviceConfig &device)
{
    audioengine::EngineDevice out;
    out.id = device.id.toStdString();
    out.channelCount = device.channelCount;
    out.pairBuses.reserve(static_cast<std::size_t>(device.pairBuses.size()));
    // The map iterates in ascending pair order, which the engine expects.
    for (auto it = device.pairBuses.cbegin(); it != device.pairBuses.cend(); ++it) {
        std::vector<std::string> busIds;
        busIds.reserve(static_cast<std::size_t>(it.value().size()));
        for (const QString &busId : it.value())
            busIds.push_back(busId.toStdString());
        out.pairBuses.emplace_back(it.key(), std::move(busIds));
    }
    out.fallbackDeviceId = device.fallbackDeviceId.toStdString();
    out.virtualEndpoint = device.virtualEndpoint;
    out.sampleRate = device.sampleRate;
    return out;
}

} // namespace

audioengine::EngineConfig buildEngineConfig(const RoutingConfig &config)
{
    audioengine::EngineConfig out;
    out.buses.reserve(static_cast<std::size_t>(config.buses.size()));
    for (const BusConfig &bus : config.buses)
        out.buses.push_back(audioengine::EngineBus{bus.id.toStdString()});
    out.devices.reserve(static_cast<std::size_t>(config.devices.size()));
    for (const OutputDeviceConfig &device : config.devices)
        out.devices.push_back(toEngineDevice(device));
    return out;
}

} // namespace engine
