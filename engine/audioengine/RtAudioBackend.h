#pragma once

#include "engine/audioengine/DeviceBackend.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace devices {
struct AudioDevice;
template <typename T>
class Registry;
} // namespace devices

namespace audioengine {

class RtAudioAdapter;

// Open output streams on the ASIO API, read by the ASIO endpoint probe so it
// does not probe a driver with a stream open. No device id maps to that API
// on this platform, so it stays 0.
extern std::atomic<int> asioStreamsOpen;

// A hardware output stream through RtAudio: 32-bit float, interleaved. Ids
// name the API by their prefix ("alsa", "pulse", "jack") and the device by
// RtAudio's own device name. open/close/start/stop run on the control side;
// the render function runs on RtAudio's audio thread.
class RtAudioBackend final : public DeviceBackend
{
public:
    // `registry`, when given, lets deviceLost() notice a device that left the
    // platform's list; it must outlive the backend.
    explicit RtAudioBackend(const devices::Registry<devices::AudioDevice> *registry = nullptr);
    ~RtAudioBackend() override;

    bool open(const DeviceStreamConfig &config, RenderFunction render) override;
    void close() override;
    bool start() override;
    void stop() override;

    bool isRunning() const override;
    std::string lastError() const override;

    std::int64_t xrunCount() const override;
    // True once the stream stopped or closed without our stop()/close()
    // (RtAudio closes a JACK stream itself when the server goes), once the
    // error callback reported an error, once the device left the registry,
    // or once a running JACK stream has had no callback for half a second
    // (a JACK server calls every period; one that stopped is gone or hung).
    // Stays true until close().
    bool deviceLost() const override;
    std::int64_t callbackOverruns() const override;
    std::int64_t maxCallbackNs() const override;

    // The configuration of the open stream, with what the device chose
    // (buffer frames; a JACK stream runs at the server's rate).
    const DeviceStreamConfig &streamConfig() const { return m_config; }

    // True while a lost JACK stream is still open: the audio library closes
    // it on a thread of its own once it notices its server went. close()
    // waits a bounded time for that and otherwise leaves the stream (and the
    // device's hold) to the library.
    bool isLostJackStream() const;

private:
    RtAudioAdapter *apiFor(int rtApi);
    int resolveIndex(const DeviceStreamConfig &config, RtAudioAdapter *&out);
    static int rtCallback(float *output, unsigned int frames, bool underflow, void *user);
    void awaitSelfClose();
    void abandonInstance(RtAudioAdapter *instance);

    const devices::Registry<devices::AudioDevice> *m_registry;
    std::map<int, std::unique_ptr<RtAudioAdapter>> m_instances;
    std::atomic<RtAudioAdapter *> m_instance{nullptr};

    DeviceStreamConfig m_config;
    RenderFunction m_render;
    std::string m_lastError;

    std::atomic<std::int64_t> m_xruns{0};
    std::atomic<std::int64_t> m_overruns{0};
    std::atomic<std::int64_t> m_maxCallbackNs{0};
    // Steady time of the last callback (or of start()).
    std::atomic<std::int64_t> m_lastCallbackNs{0};
    mutable std::atomic<bool> m_lost{false};

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_running{false};
    bool m_countedAsAsio = false;
    bool m_held = false;
};

} // namespace audioengine
