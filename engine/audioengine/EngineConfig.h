#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the engine runs with: the buses and the output devices that carry
// them. Built from the routing configuration each time the engine starts.
namespace audioengine {

struct EngineBus {
    std::string id;
};

struct EngineDevice {
    // Endpoint id; empty means the first endpoint of the endpoint list.
    std::string id;
    int channelCount = 2;
    // (channel pair, bus ids): pair p is channels 2p and 2p+1.
    std::vector<std::pair<int, std::vector<std::string>>> pairBuses;
    std::string fallbackDeviceId;
    // A virtual endpoint pulled by an output leg, not a hardware device.
    bool virtualEndpoint = false;
    // Rate of a virtual endpoint; 0 or less reads as 48000.
    int sampleRate = 0;
    // Output lead, copied into every bus route the device gets.
    std::int64_t leadNs = 0;
};

// Index in `buses` is the bus index, index in `devices` the device index.
struct EngineConfig {
    std::vector<EngineBus> buses;
    std::vector<EngineDevice> devices;
};

} // namespace audioengine
