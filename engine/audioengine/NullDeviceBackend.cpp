#include "engine/audioengine/NullDeviceBackend.h"

#include <algorithm>
#include <cstddef>
#include <thread>

namespace audioengine {

NullDeviceBackend::~NullDeviceBackend()
{
    close();
}

bool NullDeviceBackend::open(const DeviceStreamConfig &config, RenderFunction render)
{
    if (m_open) {
        m_lastError = "already open";
        return false;
    }
    if (!render) {
        m_lastError = "render callback is empty";
        return false;
    }
    if (config.channels <= 0 || config.sampleRate <= 0 || config.bufferFrames <= 0) {
        m_lastError = "invalid stream config";
        return false;
    }
    m_config = config;
    m_render = std::move(render);
    m_buffer.assign(static_cast<std::size_t>(config.bufferFrames) * static_cast<std::size_t>(config.channels),
                    0.0f);
    m_framesPumped.store(0, std::memory_order_relaxed);
    m_lastError.clear();
    m_open = true;
    return true;
}

bool NullDeviceBackend::start()
{
    if (!m_open) {
        m_lastError = "not open";
        return false;
    }
    m_running.store(true, std::memory_order_release);
    return true;
}

void NullDeviceBackend::stop()
{
    // Sequentially consistent with pump()'s count-then-check: with weaker
    // orders both sides could miss each other's write and a block would
    // render after stop() returned.
    m_running.store(false);
    while (m_inFlight.load() != 0)
        std::this_thread::yield();
}

void NullDeviceBackend::close()
{
    stop();
    m_render = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_open = false;
}

void NullDeviceBackend::pump(int frames)
{
    // Counted before the running check, so stop() cannot slip between the
    // check and the render call.
    m_inFlight.fetch_add(1);
    struct Leave
    {
        std::atomic<int> &count;
        ~Leave() { count.fetch_sub(1, std::memory_order_release); }
    } leave{m_inFlight};

    if (frames <= 0 || !m_running.load())
        return;
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_config.channels);
    if (m_buffer.size() < samples)
        m_buffer.resize(samples);
    std::fill_n(m_buffer.begin(), samples, 0.0f);
    m_render(m_buffer.data(), frames);
    m_framesPumped.fetch_add(frames, std::memory_order_relaxed);
}

bool NullDeviceBackend::isRunning() const
{
    return m_running.load(std::memory_order_acquire);
}

std::string NullDeviceBackend::lastError() const
{
    return m_lastError;
}

} // namespace audioengine
