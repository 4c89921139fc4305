#pragma once

#include "engine/devices/AudioApi.h"

#include <functional>
#include <string>
#include <string_view>

// Audio devices this process holds open. Listing a device may need to open
// it (ALSA probes each device that way) and fails while our own stream holds
// it, so the device list keeps a held device with what it last knew of it
// instead of reporting it gone. Counted: two streams on one device hold it
// until both let go. Thread-safe; not for real-time sections.
namespace devices {

void holdAudioDevice(std::string_view id);
void releaseAudioDevice(std::string_view id);
// Turns one hold of `id` into a hold that ends once `released` answers true
// (asked whenever holds are looked up): for a stream another library still
// closes on a thread of its own. `released` must stay callable for the life
// of the process and must not wait.
void releaseAudioDeviceWhen(std::string_view id, std::function<bool()> released);
bool isAudioDeviceHeld(std::string_view id);
// True while any device of this API is held.
bool isAnyAudioDeviceHeld(AudioApi api);

} // namespace devices
