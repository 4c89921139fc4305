#pragma once

#include "engine/audioengine/EndpointHandle.h"

#include <cstdint>
#include <string_view>

namespace audioengine {

class AudioEndpointSource;

// Virtual endpoints that output legs create, attach and pull.
class AudioEndpointHost
{
public:
    virtual ~AudioEndpointHost() = default;

    virtual AudioEndpointRef createAudioEndpoint(std::string_view id, int channels, int sampleRate) = 0;
    virtual void destroyAudioEndpoint(std::string_view id) = 0;
    virtual void setEndpointTransportAttached(std::string_view id, bool attached) = 0;
    virtual void setOutputLeadNs(std::string_view id, std::int64_t leadNs) = 0;
    virtual AudioEndpointSource &endpointSource() = 0;
};

} // namespace audioengine
