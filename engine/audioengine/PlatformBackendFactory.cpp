#include "engine/audioengine/PlatformBackendFactory.h"

#include "engine/audioengine/RtAudioBackend.h"

namespace audioengine {

BackendFactory platformBackendFactory(const devices::Registry<devices::AudioDevice> *registry)
{
    return [registry](const AudioEndpoint &) -> std::unique_ptr<DeviceBackend> {
        return std::make_unique<RtAudioBackend>(registry);
    };
}

} // namespace audioengine
