#pragma once

#include "engine/audioengine/AudioEndpoint.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace audioengine {

using EndpointProbe = std::function<std::vector<AudioEndpoint>()>;

// Wraps a driver probe so that no driver is probed while one of its streams
// is open: the last list is answered instead.
class AsioProbe
{
public:
    explicit AsioProbe(EndpointProbe probe);

    std::vector<AudioEndpoint> operator()() const;

private:
    struct State
    {
        std::mutex mutex;
        std::vector<AudioEndpoint> cached;
    };

    EndpointProbe m_probe;
    // Shared, so copies of the probe (it travels as a std::function) keep
    // one cache.
    std::shared_ptr<State> m_state;
};

// {"asio:" + name, name, kind 1, channels, sampleRate or 48000 when <= 0}.
AudioEndpoint makeAsioEndpoint(const std::string &name, int channels, int sampleRate);

// No ASIO drivers on this platform.
constexpr bool asioCompiledIn = false;

// The extra endpoint probe of this platform: none (an empty function).
EndpointProbe platformAsioProbe();

} // namespace audioengine
