#pragma once

#include "engine/devices/AudioApi.h"

#include <cstdint>
#include <string>

namespace devices {

// One audio output device as the platform lists it.
struct AudioDevice {
    std::string id;            // "<api prefix>:<native id>"
    std::string name;          // display name; the native id when it has none
    AudioApi api = AudioApi::Null;
    std::int32_t channels = 2;
    std::int32_t sampleRate = 48000;

    bool operator==(const AudioDevice &) const = default;
};

} // namespace devices
