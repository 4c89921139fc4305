#pragma once

#include "engine/audioengine/AudioEndpoint.h"
#include "engine/audioengine/DeviceBackend.h"

#include <functional>
#include <memory>

namespace devices {
struct AudioDevice;
template <typename T>
class Registry;
} // namespace devices

namespace audioengine {

// Makes the backend of one hardware device node; tests inject their own
// (a capture backend) through the engine's options.
using BackendFactory = std::function<std::unique_ptr<DeviceBackend>(const AudioEndpoint &)>;

// The default factory: a new RtAudioBackend for every endpoint (the endpoint
// itself is not needed; the stream configuration names the device). With a
// registry, its backends also report a device that left the registry as lost;
// the registry must outlive them.
BackendFactory platformBackendFactory(const devices::Registry<devices::AudioDevice> *registry = nullptr);

} // namespace audioengine
