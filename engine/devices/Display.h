#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devices {

// What a platform tells about one attached display. The id is stored by
// display outputs as their address, so its text forms must never change.
struct Display {
    std::string id;
    std::string name;
    // The platform's own key for pairing the record with a Qt screen.
    std::string matchKey;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The exact refresh rate as a fraction; both 0 when the platform has none.
    std::int64_t rateNum = 0;
    std::int64_t rateDen = 0;
    double refreshHz = 0.0;
    // 1 macOS, 3 iOS, 4 X11 RandR; 0 in a default record.
    std::int32_t platform = 0;
    // 0 unspecified, 1 built-in, 2 HDMI, 3 AirPlay.
    std::int32_t connection = 0;
};

struct IosScreenFacts {
    bool isMain = false;
    std::int32_t nativeWidth = 0;
    std::int32_t nativeHeight = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t maximumFramesPerSecond = 0;
    std::vector<std::string> routePorts;
};

} // namespace devices
