#pragma once

#include <string>

namespace audioengine {

// One place audio can go.
struct AudioEndpoint
{
    // "<backend>:<native-id>" for hardware ("jack:system", "asio:<driver>"),
    // "<kind>:<name>" for a virtual endpoint (makeVirtualEndpointId).
    std::string id;
    std::string name;
    int kind = 0; // 0 a registry device, 1 a probed extra endpoint; virtual ones carry their creator's
    int channels = 2;
    int sampleRate = 48000;

    bool operator==(const AudioEndpoint &) const = default;
};

} // namespace audioengine
