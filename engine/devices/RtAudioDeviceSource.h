#pragma once

#include "engine/devices/AudioDeviceSource.h"

#include <map>
#include <mutex>
#include <string>

namespace devices {

// Lists output devices through RtAudio for ALSA, PulseAudio and JACK (the
// APIs this RtAudio build has). The native id is RtAudio's device name; the
// rate is the device's preferred rate, which for JACK is the server's.
class RtAudioDeviceSource final : public AudioDeviceSource {
public:
    RtAudioDeviceSource();

    std::vector<AudioDevice> listOutputDevices() override;

private:
    // Logs an API's failure once, not on every listing.
    void noteFailure(AudioApi api, const std::string &text);

    std::mutex m_mutex;
    std::map<AudioApi, std::string> m_lastFailure;
};

} // namespace devices
