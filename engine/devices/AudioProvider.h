#pragma once

#include "engine/devices/AudioDevice.h"
#include "engine/devices/Provider.h"

#include <memory>

namespace devices {

// The platform's audio output device list for the audio device registry:
// ALSA, PulseAudio and JACK devices through RtAudio, watched for changes.
// No handler and no watching yet.
std::unique_ptr<Provider<AudioDevice>> makeAudioProvider();

} // namespace devices
