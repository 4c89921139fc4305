#include "engine/devices/DisplayIdentity.h"

#include <cstdio>

namespace devices {

namespace {

std::string prefixed(std::string_view prefix, std::string_view value)
{
    if (value.empty())
        return {};
    std::string id(prefix);
    id.append(value);
    return id;
}

char letter(std::uint16_t code, int shift)
{
    const int value = (code >> shift) & 0x1F;
    if (value < 1 || value > 26)
        return 0;
    return static_cast<char>(0x40 | value);
}

} // namespace

std::string macHardwareId(std::string_view uuid)
{
    return prefixed("uuid:", uuid);
}

std::string winHardwareId(std::string_view manufacturer, std::uint16_t productCode,
                          std::uint32_t serialNumber)
{
    if (manufacturer.empty())
        return {};
    const std::string letters(manufacturer);
    char buffer[64];
    const int written = std::snprintf(buffer, sizeof buffer, "edid:%s-%04X-0x%08X", letters.c_str(),
                                      static_cast<unsigned>(productCode),
                                      static_cast<unsigned>(serialNumber));
    if (written < 0)
        return {};
    return std::string(buffer);
}

std::string winDevicePathId(std::string_view path)
{
    return prefixed("wdp:", path);
}

std::string iosDisplayId(bool isMain)
{
    return isMain ? "ios:main" : "ios:external";
}

std::string decodeEdidManufacturer(std::uint16_t code)
{
    const char first = letter(code, 10);
    const char second = letter(code, 5);
    const char third = letter(code, 0);
    if (!first || !second || !third)
        return {};
    return std::string{first, second, third};
}

std::string decodeWindowsEdidManufacturer(std::uint16_t code)
{
    const auto swapped = static_cast<std::uint16_t>(((code & 0xFF) << 8) | (code >> 8));
    return decodeEdidManufacturer(swapped);
}

std::int32_t connectionFromRoutePorts(const std::vector<std::string> &ports)
{
    bool hdmi = false;
    bool airPlay = false;
    for (const std::string &port : ports) {
        hdmi = hdmi || port == "HDMIOutput";
        airPlay = airPlay || port == "AirPlay";
    }
    if (hdmi == airPlay)
        return 0;
    return hdmi ? 2 : 3;
}

Display makeIosDisplay(const IosScreenFacts &facts)
{
    Display display;
    display.id = iosDisplayId(facts.isMain);
    display.matchKey = display.id;
    display.name = facts.isMain ? "Built-in display" : "External display";
    const bool nativeKnown = facts.nativeWidth > 0 && facts.nativeHeight > 0;
    display.width = nativeKnown ? facts.nativeWidth : facts.width;
    display.height = nativeKnown ? facts.nativeHeight : facts.height;
    display.refreshHz = static_cast<double>(facts.maximumFramesPerSecond);
    display.platform = 3;
    display.connection = facts.isMain ? 1 : connectionFromRoutePorts(facts.routePorts);
    return display;
}

} // namespace devices
