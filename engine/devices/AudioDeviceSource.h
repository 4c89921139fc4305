#pragma once

#include "engine/devices/AudioDevice.h"

#include <vector>

namespace devices {

// One listing of the machine's audio output devices, straight from the audio
// library, without any memory of earlier listings. The seam between the audio
// device provider and the library, so the provider can be tested without
// hardware.
class AudioDeviceSource {
public:
    virtual ~AudioDeviceSource() = default;

    // The output devices the library can probe now, in its order. Throws
    // nothing; an API that fails contributes no devices.
    virtual std::vector<AudioDevice> listOutputDevices() = 0;
};

} // namespace devices
