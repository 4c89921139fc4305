#include "engine/devices/DeviceId.h"

#include <array>
#include <cstddef>

namespace devices {

namespace {

// Indexed by the API's value; the order is part of the id format.
constexpr std::array<std::string_view, 6> kPrefixes = {
    "null", "coreaudio", "wasapi", "alsa", "pulse", "jack",
};

} // namespace

std::string_view apiPrefix(AudioApi api)
{
    const auto index = static_cast<std::int64_t>(api);
    if (index < 0 || index >= static_cast<std::int64_t>(kPrefixes.size()))
        return kPrefixes[0];
    return kPrefixes[static_cast<std::size_t>(index)];
}

std::string makeDeviceId(AudioApi api, std::string_view nativeId)
{
    std::string id(apiPrefix(api));
    id += ':';
    id += nativeId;
    return id;
}

bool parseDeviceId(std::string_view id, AudioApi &api, std::string &nativeId)
{
    const std::size_t colon = id.find(':');
    if (colon == std::string_view::npos || colon + 1 == id.size())
        return false;
    const std::string_view prefix = id.substr(0, colon);
    for (std::size_t i = 0; i < kPrefixes.size(); ++i) {
        if (prefix == kPrefixes[i]) {
            api = static_cast<AudioApi>(i);
            nativeId.assign(id.substr(colon + 1));
            return true;
        }
    }
    return false;
}

} // namespace devices
