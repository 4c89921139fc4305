#pragma once

#include <cstdint>

namespace devices {

// The audio API that lists and serves a device. The first three values are
// fixed (ids made on other machines carry them); this platform's own APIs
// follow.
enum class AudioApi : std::int32_t {
    Null = 0,
    CoreAudio = 1,
    Wasapi = 2,
    Alsa = 3,
    Pulse = 4,
    Jack = 5,
};

} // namespace devices
