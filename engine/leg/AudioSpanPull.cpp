#include "engine/leg/AudioSpanPull.h"

#include "engine/audioengine/AudioEndpointSource.h"

#include <algorithm>
#include <cstddef>

namespace leg {

AudioSpanPull::AudioSpanPull(audioengine::AudioEndpointSource &source, audioengine::EndpointHandle handle,
                             int channels)
    : m_source(source)
    , m_handle(handle)
    , m_channels(std::max(channels, 1))
    , m_pointers(std::make_unique<float *[]>(static_cast<std::size_t>(m_channels)))
{
}

void AudioSpanPull::resize(int frames)
{
    if (frames <= m_capacity)
        return;
    const std::size_t samples = static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(frames);
    m_interleaved = std::make_unique<float[]>(samples);
    m_planar = std::make_unique<float[]>(samples);
    m_capacity = frames;
    for (int c = 0; c < m_channels; ++c)
        m_pointers[static_cast<std::size_t>(c)] =
            m_planar.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(m_capacity);
}

void AudioSpanPull::pull(clk::MediaSpan span, int frames)
{
    if (frames <= 0) {
        m_frames = 0;
        return;
    }
    resize(frames);
    m_frames = frames;
    const std::size_t channels = static_cast<std::size_t>(m_channels);
    const std::size_t count = static_cast<std::size_t>(frames);
    std::fill_n(m_interleaved.get(), channels * count, 0.0f);
    // The engine writes as many channels as the endpoint has; a wider
    // endpoint than this puller was made for would write past the buffer,
    // so it is heard as silence instead.
    if (m_source.endpointChannels(m_handle) <= m_channels)
        m_source.renderEndpoint(m_handle, span, m_interleaved.get(), frames);

    const float *in = m_interleaved.get();
    for (std::size_t c = 0; c < channels; ++c) {
        float *plane = m_pointers[c];
        for (std::size_t i = 0; i < count; ++i)
            plane[i] = in[i * channels + c];
    }
}

} // namespace leg
