#pragma once

#include <cstdint>

namespace audioengine {

// One opening of an endpoint: the device node and the node's gate generation
// when the handle was issued. A handle goes stale once the generation moves.
struct EndpointHandle
{
    int index = -1;
    std::uint32_t generation = 0;
};

// What creating an endpoint answers; the default value is the refusal.
struct AudioEndpointRef
{
    EndpointHandle handle;
    int channels = 0;
    int sampleRate = 0;
};

} // namespace audioengine
