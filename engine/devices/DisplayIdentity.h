#pragma once

#include "engine/devices/Display.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devices {

// Hardware ids: a prefix naming where the identity came from, then the
// platform's own identity. Empty input gives an empty id, never a bare
// prefix, so an unidentified display can never match another one.
std::string macHardwareId(std::string_view uuid);
std::string winHardwareId(std::string_view manufacturer, std::uint16_t productCode,
                          std::uint32_t serialNumber);
std::string winDevicePathId(std::string_view path);
std::string iosDisplayId(bool isMain);

// The three letters packed into an EDID manufacturer code; empty when a
// letter is out of range.
std::string decodeEdidManufacturer(std::uint16_t code);
// The same for a code read with its two bytes swapped.
std::string decodeWindowsEdidManufacturer(std::uint16_t code);

// 2 HDMI, 3 AirPlay, 0 when neither or both appear.
std::int32_t connectionFromRoutePorts(const std::vector<std::string> &ports);

Display makeIosDisplay(const IosScreenFacts &facts);

} // namespace devices
