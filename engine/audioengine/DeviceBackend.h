#pragma once

#include "engine/audioengine/DeviceStreamConfig.h"

#include <cstdint>
#include <functional>
#include <string>

namespace audioengine {

// Fills `frames` interleaved frames of the stream's channel count. Called on
// the backend's audio thread (or the pacer thread for the silent device).
using RenderFunction = std::function<void(float *interleaved, int frames)>;

// One output stream on one audio device: closed -> open -> running -> open
// -> closed. The engine sees only this interface; failures set lastError()
// and return false, nothing throws.
class DeviceBackend
{
public:
    virtual ~DeviceBackend() = default;

    virtual bool open(const DeviceStreamConfig &config, RenderFunction render) = 0;
    virtual void close() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;

    virtual bool isRunning() const = 0;
    virtual std::string lastError() const = 0;

    virtual std::int64_t xrunCount() const { return 0; }
    // The device went away under an open stream; stays true until close().
    virtual bool deviceLost() const { return false; }
    virtual std::int64_t callbackOverruns() const { return 0; }
    virtual std::int64_t maxCallbackNs() const { return 0; }

protected:
    DeviceBackend() = default;
    DeviceBackend(const DeviceBackend &) = delete;
    DeviceBackend &operator=(const DeviceBackend &) = delete;
};

} // namespace audioengine
