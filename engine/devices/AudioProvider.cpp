#include "engine/devices/AudioProvider.h"

#include "engine/devices/AudioIdentityProvider.h"
#include "engine/devices/RtAudioDeviceSource.h"

namespace devices {

std::unique_ptr<Provider<AudioDevice>> makeAudioProvider()
{
    return std::make_unique<AudioIdentityProvider>(std::make_unique<RtAudioDeviceSource>());
}

} // namespace devices
