#pragma once

#include "engine/audioengine/DeviceBackend.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace audioengine {

// The silent device: no hardware, its blocks are pulled by whoever calls
// pump() (the engine's pacer thread). open/start/stop/close run on the control
// side; stop() and close() wait for a pump in progress, so the render function
// is never called after they return.
class NullDeviceBackend final : public DeviceBackend
{
public:
    NullDeviceBackend() = default;
    ~NullDeviceBackend() override;

    bool open(const DeviceStreamConfig &config, RenderFunction render) override;
    void close() override;
    bool start() override;
    void stop() override;

    bool isRunning() const override;
    std::string lastError() const override;

    // Renders one block of `frames` frames; nothing when frames <= 0 or the
    // backend is not running. The buffer grows only for a block larger than
    // any before.
    void pump(int frames);

    std::int64_t framesPumped() const { return m_framesPumped.load(std::memory_order_relaxed); }

private:
    DeviceStreamConfig m_config;
    RenderFunction m_render;
    std::vector<float> m_buffer;
    std::string m_lastError;
    bool m_open = false;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_inFlight{0};
    std::atomic<std::int64_t> m_framesPumped{0};
};

} // namespace audioengine
