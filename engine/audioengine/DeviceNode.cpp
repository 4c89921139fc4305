#include "engine/audioengine/DeviceNode.h"

namespace audioengine {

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
