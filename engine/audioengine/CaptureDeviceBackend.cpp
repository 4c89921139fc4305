#include "engine/audioengine/CaptureDeviceBackend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

namespace audioengine {

DeviceStreamConfig CaptureDeviceBackend::Recording::config() const
{
    std::lock_guard lock(m_mutex);
    return m_config;
}

std::vector<float> CaptureDeviceBackend::Recording::samples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

std::vector<CaptureDeviceBackend::Block> CaptureDeviceBackend::Recording::blocks() const
{
    std::lock_guard lock(m_mutex);
    return m_blocks;
}

std::int64_t CaptureDeviceBackend::Recording::framesRendered() const
{
    std::lock_guard lock(m_mutex);
    return m_framesRendered;
}

int CaptureDeviceBackend::Recording::opens() const
{
    std::lock_guard lock(m_mutex);
    return m_opens;
}

CaptureDeviceBackend::CaptureDeviceBackend()
    : CaptureDeviceBackend(Options{})
{
}

CaptureDeviceBackend::CaptureDeviceBackend(Options options)
    : m_options(std::move(options))
{
}

CaptureDeviceBackend::~CaptureDeviceBackend()
{
    close();
}

bool CaptureDeviceBackend::open(const DeviceStreamConfig &config, RenderFunction render)
{
    std::lock_guard lock(m_pumpMutex);
    if (m_open) {
        m_lastError = "already open";
        return false;
    }
    if (!render) {
        m_lastError = "render callback is empty";
        return false;
    }
    if (config.channels < 1 || config.sampleRate < 1 || config.bufferFrames < 1) {
        m_lastError = "invalid stream config";
        return false;
    }
    m_config = config;
    m_render = std::move(render);
    m_buffer.assign(static_cast<std::size_t>(config.bufferFrames) * static_cast<std::size_t>(config.channels),
                    0.0f);
    m_blockNumber = 0;
    m_elapsedNs = 0;
    m_framesConsumed.store(0, std::memory_order_release);
    m_xruns.store(0, std::memory_order_relaxed);
    m_lost.store(false, std::memory_order_release);
    m_lastError.clear();
    m_open = true;
    std::lock_guard recordingLock(m_recording->m_mutex);
    m_recording->m_config = config;
    ++m_recording->m_opens;
    return true;
}

bool CaptureDeviceBackend::start()
{
    {
        std::lock_guard lock(m_pumpMutex);
        if (!m_open) {
            m_lastError = "not open";
            return false;
        }
        if (m_running.load())
            return true;
        m_running.store(true);
    }
    if (m_options.ownThread) {
        m_threadStop.store(false);
        m_thread = std::thread([this] { threadLoop(); });
    }
    return true;
}

void CaptureDeviceBackend::stop()
{
    m_running.store(false);
    m_threadStop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    // A block in progress holds the mutex; once it is ours, no render runs.
    std::lock_guard lock(m_pumpMutex);
}

void CaptureDeviceBackend::close()
{
    stop();
    std::lock_guard lock(m_pumpMutex);
    m_render = nullptr;
    m_buffer.clear();
    m_open = false;
}

int CaptureDeviceBackend::nextBlockFramesLocked() const
{
    if (m_options.blockFrames.empty())
        return m_config.bufferFrames;
    const auto count = static_cast<std::int64_t>(m_options.blockFrames.size());
    return std::max(1, m_options.blockFrames[static_cast<std::size_t>(m_blockNumber % count)]);
}

int CaptureDeviceBackend::pumpBlock()
{
    std::lock_guard lock(m_pumpMutex);
    if (!m_open)
        return 0;
    return pumpLocked(nextBlockFramesLocked());
}

int CaptureDeviceBackend::pump(int frames)
{
    std::lock_guard lock(m_pumpMutex);
    return pumpLocked(frames);
}

int CaptureDeviceBackend::pumpLocked(int frames)
{
    if (frames <= 0 || !m_running.load() || m_lost.load(std::memory_order_acquire))
        return 0;
    const std::int64_t firstFrame = m_framesConsumed.load(std::memory_order_relaxed);
    const std::int64_t number = m_blockNumber++;
    const bool dropped = std::find(m_options.droppedBlocks.begin(), m_options.droppedBlocks.end(), number) !=
                         m_options.droppedBlocks.end();
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_config.channels);
    if (!dropped) {
        if (m_buffer.size() < samples)
            m_buffer.resize(samples);
        std::fill_n(m_buffer.begin(), samples, 0.0f);
        m_render(m_buffer.data(), frames);
    } else {
        m_xruns.fetch_add(1, std::memory_order_relaxed);
    }
    {
        std::lock_guard recordingLock(m_recording->m_mutex);
        m_recording->m_blocks.push_back(Block{number, firstFrame, frames, dropped});
        if (!dropped) {
            m_recording->m_samples.insert(m_recording->m_samples.end(), m_buffer.begin(),
                                          m_buffer.begin() + static_cast<std::ptrdiff_t>(samples));
            m_recording->m_framesRendered += frames;
        }
    }
    const std::int64_t consumed = firstFrame + frames;
    m_framesConsumed.store(consumed, std::memory_order_release);
    if (m_options.loseAfterFrames >= 0 && consumed >= m_options.loseAfterFrames)
        m_lost.store(true, std::memory_order_release);
    return frames;
}

std::int64_t CaptureDeviceBackend::advance(std::int64_t elapsedNs)
{
    std::lock_guard lock(m_pumpMutex);
    if (!m_open || elapsedNs <= 0)
        return 0;
    m_elapsedNs += elapsedNs;
    // Owed frames are worked out from the total time every call, so the
    // remainders of many small steps never add up to an error.
    // Multiplied out before the one division, so whole seconds at no skew
    // give exactly rate x seconds.
    const long double scaled = static_cast<long double>(m_elapsedNs) * static_cast<long double>(m_config.sampleRate) *
                               (1e6L + static_cast<long double>(m_options.skewPpm));
    const auto owed = static_cast<std::int64_t>(std::floor(scaled / 1e15L));
    std::int64_t total = 0;
    while (true) {
        const int frames = nextBlockFramesLocked();
        if (m_framesConsumed.load(std::memory_order_relaxed) + frames > owed)
            break;
        const int pulled = pumpLocked(frames);
        if (pulled == 0)
            break;
        total += pulled;
    }
    return total;
}

void CaptureDeviceBackend::loseDevice()
{
    m_lost.store(true, std::memory_order_release);
}

void CaptureDeviceBackend::threadLoop()
{
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    const auto blockPeriod = std::chrono::nanoseconds(
        static_cast<std::int64_t>(m_config.bufferFrames) * 1'000'000'000LL / std::max(1, m_config.sampleRate));
    const auto nap = std::max<std::chrono::nanoseconds>(blockPeriod / 4, std::chrono::microseconds(200));
    while (!m_threadStop.load()) {
        std::this_thread::sleep_for(nap);
        const auto now = Clock::now();
        advance(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count());
        last = now;
    }
}

bool CaptureDeviceBackend::isRunning() const
{
    return m_running.load(std::memory_order_acquire);
}

std::string CaptureDeviceBackend::lastError() const
{
    return m_lastError;
}

std::int64_t CaptureDeviceBackend::xrunCount() const
{
    return m_xruns.load(std::memory_order_relaxed);
}

bool CaptureDeviceBackend::deviceLost() const
{
    return m_lost.load(std::memory_order_acquire);
}

} // namespace audioengine
