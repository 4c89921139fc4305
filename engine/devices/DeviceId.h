#pragma once

#include "engine/devices/AudioApi.h"

#include <string>
#include <string_view>

// Audio device ids: the API's prefix, ":", then the device's native id
// unchanged ("jack:system", "alsa:hw:PCH,0", "null:silent").
namespace devices {

// The prefix of an API; a value outside the known ones gives "null".
std::string_view apiPrefix(AudioApi api);

// prefix + ":" + nativeId (an unknown API uses "null").
std::string makeDeviceId(AudioApi api, std::string_view nativeId);

// Splits an id at its first ":". False for an empty id, one without ":", one
// whose first ":" is its last character, or one whose prefix is not exactly
// a known API prefix (case-sensitive); `api` and `nativeId` are then left
// unchanged. The native id keeps any further colons.
bool parseDeviceId(std::string_view id, AudioApi &api, std::string &nativeId);

} // namespace devices
