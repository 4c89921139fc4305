#include "engine/devices/RtAudioDeviceSource.h"

#include "engine/devices/DeviceId.h"
#include "engine/devices/HeldAudioDevices.h"
#include "engine/devices/QuietAudioLibraries.h"
#include "engine/logging/Log.h"

#include <RtAudio.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace devices {

namespace {

constexpr const char *kTag = "audio";

struct ApiPair {
    RtAudio::Api rtApi;
    AudioApi api;
};

constexpr ApiPair kApis[] = {
    {RtAudio::LINUX_ALSA, AudioApi::Alsa},
    {RtAudio::LINUX_PULSE, AudioApi::Pulse},
    {RtAudio::UNIX_JACK, AudioApi::Jack},
};

bool compiledIn(RtAudio::Api api)
{
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    return std::find(compiled.begin(), compiled.end(), api) != compiled.end();
}

std::int32_t toInt32(unsigned value)
{
    return static_cast<std::int32_t>(std::min<unsigned>(value, std::numeric_limits<std::int32_t>::max()));
}

void appendOutputs(RtAudio &audio, AudioApi api, std::vector<AudioDevice> &devices)
{
    const unsigned count = audio.getDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info;
        try {
            info = audio.getDeviceInfo(i);
        } catch (const RtAudioError &) {
            // Gone between counting and probing: the next listing has it right.
            continue;
        }
        // A device that could not be probed (busy, gone) has no name and no
        // channels; one with inputs only is no output.
        if (!info.probed || info.name.empty() || info.outputChannels == 0 || info.preferredSampleRate < 1)
            continue;
        AudioDevice device;
        device.id = makeDeviceId(api, info.name);
        device.name = info.name;
        device.api = api;
        device.channels = toInt32(info.outputChannels);
        device.sampleRate = toInt32(info.preferredSampleRate);
        devices.push_back(std::move(device));
    }
}

} // namespace

RtAudioDeviceSource::RtAudioDeviceSource()
{
    quietAudioLibraries();
}

std::vector<AudioDevice> RtAudioDeviceSource::listOutputDevices()
{
    std::vector<AudioDevice> devices;
    for (const ApiPair &pair : kApis) {
        if (!compiledIn(pair.rtApi))
            continue;
        // Listing JACK opens a client of its own. While one of our streams
        // holds a JACK client, a server that dies makes the audio library
        // close that client on a thread of its own, and libjack deadlocks
        // when another client opens in the same process meanwhile. So JACK
        // is not listed while we hold a stream there; the provider keeps the
        // held device, and the stream itself reports the loss.
        if (pair.api == AudioApi::Jack && isAnyAudioDeviceHeld(AudioApi::Jack))
            continue;
        std::vector<AudioDevice> listed;
        try {
            RtAudio audio(pair.rtApi);
            audio.showWarnings(false);
            appendOutputs(audio, pair.api, listed);
        } catch (const RtAudioError &error) {
            noteFailure(pair.api, error.getMessage());
            continue;
        } catch (const std::exception &error) {
            noteFailure(pair.api, error.what());
            continue;
        } catch (...) {
            noteFailure(pair.api, "unknown error");
            continue;
        }
        devices.insert(devices.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return devices;
}

void RtAudioDeviceSource::noteFailure(AudioApi api, const std::string &text)
{
    std::lock_guard lock(m_mutex);
    std::string &last = m_lastFailure[api];
    if (last == text)
        return;
    last = text;
    logging::logf(logging::Level::Debug, kTag, "listing %s devices failed: %s",
                  std::string(apiPrefix(api)).c_str(), text.c_str());
}

} // namespace devices
