#include "engine/audioengine/AsioProbe.h"

#include "engine/audioengine/RtAudioBackend.h"

namespace audioengine {

AsioProbe::AsioProbe(EndpointProbe probe)
    : m_probe(std::move(probe)), m_state(std::make_shared<State>())
{
}

std::vector<AudioEndpoint> AsioProbe::operator()() const
{
    std::lock_guard lock(m_state->mutex);
    if (asioStreamsOpen.load() <= 0)
        m_state->cached = m_probe ? m_probe() : std::vector<AudioEndpoint>{};
    return m_state->cached;
}

AudioEndpoint makeAsioEndpoint(const std::string &name, int channels, int sampleRate)
{
    AudioEndpoint endpoint;
    endpoint.id = "asio:" + name;
    endpoint.name = name;
    endpoint.kind = 1;
    endpoint.channels = channels;
    endpoint.sampleRate = sampleRate > 0 ? sampleRate : 48000;
    return endpoint;
}

EndpointProbe platformAsioProbe()
{
    return {};
}

} // namespace audioengine
