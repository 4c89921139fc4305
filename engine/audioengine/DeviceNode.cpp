#include "engine/audioengine/DeviceNode.h"

#include <cstdlib>

namespace audioengine {

void Engine::DeviceNode::noteCallback(std::int64_t nowNs)
{
    callbacks.fetch_add(1, std::memory_order_relaxed);
    if (hasLastCallback) {
        const std::int64_t interval = nowNs - lastCallbackNs;
        if (interval >= 1) {
            const std::int64_t count = intervalCount.fetch_add(1, std::memory_order_relaxed) + 1;
            const std::int64_t sum = intervalSumNs.fetch_add(interval, std::memory_order_relaxed) + interval;
            const std::int64_t mean = sum / count;
            meanIntervalNs.store(mean, std::memory_order_relaxed);
            const std::int64_t deviation = std::llabs(mean - interval);
            if (deviation > maxJitterNs.load(std::memory_order_relaxed))
                maxJitterNs.store(deviation, std::memory_order_relaxed);
        }
    }
    lastCallbackNs = nowNs;
    hasLastCallback = true;
}

void Engine::DeviceNode::resetConfiguration(int position)
{
    id.clear();
    channelCount = 2;
    channelMap.clear();
    fallbackId.clear();
    kind = Hardware;
    configuredSampleRate = 0;
    outputLeadNs = 0;
    endpointId.clear();
    endpointName.clear();
    endpointChannels = 2;
    endpointSampleRate = kSilentSampleRate;
    buses.clear();
    index = position;
    open = false;
    kindInEffect = Hardware;
    transportAttached = false;
    parked.clear();
}

void Engine::DeviceNode::configureFrom(const EngineDevice &device)
{
    id = device.id;
    channelCount = device.channelCount;
    channelMap = device.pairBuses;
    fallbackId = device.fallbackDeviceId;
    kind = device.virtualEndpoint ? VirtualEndpoint : Hardware;
    configuredSampleRate = device.sampleRate;
    outputLeadNs = device.leadNs;
    kindInEffect = kind;
}

} // namespace audioengine
