#pragma once

#include "engine/audioengine/EndpointHandle.h"
#include "engine/clk/MediaSpan.h"

namespace audioengine {

// Where an output leg pulls the audio of a virtual endpoint from.
class AudioEndpointSource
{
public:
    virtual ~AudioEndpointSource() = default;

    // Renders `frames` interleaved frames of the endpoint for `span`; false
    // (and nothing written) when the handle is stale or the endpoint closed.
    virtual bool renderEndpoint(EndpointHandle handle, clk::MediaSpan span, float *out, int frames) = 0;
    // 0 when the handle is stale or the endpoint closed.
    virtual int endpointChannels(EndpointHandle handle) = 0;
};

} // namespace audioengine
