#pragma once

#include "engine/audioengine/EndpointHandle.h"
#include "engine/clk/MediaSpan.h"

#include <memory>

namespace audioengine {
class AudioEndpointSource;
}

namespace leg {

// Renders one span of a virtual endpoint's mix and hands it out planar, as
// transports want it. Used by the leg thread only. The buffers only grow,
// so the steady state allocates nothing.
class AudioSpanPull
{
public:
    // Fewer than one channel counts as one.
    AudioSpanPull(audioengine::AudioEndpointSource &source, audioengine::EndpointHandle handle, int channels);
    AudioSpanPull(const AudioSpanPull &) = delete;
    AudioSpanPull &operator=(const AudioSpanPull &) = delete;

    // Room for at least `frames` frames; never shrinks.
    void resize(int frames);
    // A failed render leaves silence: a transport always gets whole periods.
    void pull(clk::MediaSpan span, int frames);

    int channels() const { return m_channels; }
    int capacity() const { return m_capacity; }
    // Frames of the last pull (0 before the first).
    int frames() const { return m_frames; }
    const float *const *channelPointers() const { return m_pointers.get(); }

private:
    audioengine::AudioEndpointSource &m_source;
    audioengine::EndpointHandle m_handle;
    int m_channels;
    std::unique_ptr<float[]> m_interleaved;
    std::unique_ptr<float[]> m_planar;
    std::unique_ptr<float *[]> m_pointers;
    int m_capacity = 0;
    int m_frames = 0;
};

} // namespace leg
