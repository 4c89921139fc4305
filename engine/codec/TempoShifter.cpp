#include "engine/codec/TempoShifter.h"

#include <SoundTouch.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace codec {
namespace {

// The library counts frames in 32-bit unsigned integers.
constexpr std::uint64_t kMaxFramesPerCall = std::numeric_limits<std::uint32_t>::max() / 16;

} // namespace

std::int32_t clampTempoPercent(std::int32_t percent)
{
    return std::clamp<std::int32_t>(percent, 50, 200);
}

TempoShifter::TempoShifter() = default;

TempoShifter::~TempoShifter() = default;

bool TempoShifter::init(std::int32_t sampleRate, std::int32_t channels)
{
    clearBypass();
    if (m_soundTouch)
        m_soundTouch->clear();
    m_ready = false;

    if (sampleRate <= 0 || channels <= 0)
        return false;

    m_sampleRate = sampleRate;
    m_channels = channels;
    m_soundTouch.reset();
    // The library reports an unsupported channel count by throwing; that
    // must end here as a refused init.
    try {
        auto soundTouch = std::make_unique<soundtouch::SoundTouch>();
        soundTouch->setSampleRate(static_cast<unsigned>(sampleRate));
        soundTouch->setChannels(static_cast<unsigned>(channels));
        soundTouch->setTempo(m_tempoPercent / 100.0);
        m_soundTouch = std::move(soundTouch);
    } catch (const std::exception &) {
        return false;
    }
    m_ready = true;
    return true;
}

void TempoShifter::setTempoPercent(std::int32_t percent)
{
    const std::int32_t clamped = clampTempoPercent(percent);
    if (clamped == m_tempoPercent)
        return;
    const bool crossesBypass = (clamped == 100) != (m_tempoPercent == 100);
    m_tempoPercent = clamped;
    if (m_soundTouch)
        m_soundTouch->setTempo(clamped / 100.0);
    if (crossesBypass) {
        clearBypass();
        if (m_soundTouch)
            m_soundTouch->clear();
    }
}

void TempoShifter::put(const float *const *planes, std::uint64_t frames)
{
    if (frames == 0 || !m_ready)
        return;
    interleaveInto(m_interleaveScratch, planes, frames);
    if (bypassing()) {
        m_bypass.insert(m_bypass.end(), m_interleaveScratch.begin(), m_interleaveScratch.end());
        return;
    }
    const auto channels = static_cast<std::uint64_t>(m_channels);
    for (std::uint64_t done = 0; done < frames;) {
        const std::uint64_t chunk = std::min(frames - done, kMaxFramesPerCall);
        m_soundTouch->putSamples(m_interleaveScratch.data() + done * channels, static_cast<unsigned>(chunk));
        done += chunk;
    }
}

std::uint64_t TempoShifter::receive(float *const *planes, std::uint64_t frames)
{
    if (frames == 0 || !m_ready)
        return 0;
    const auto channels = static_cast<std::uint64_t>(m_channels);

    if (bypassing()) {
        const std::uint64_t onHand = (m_bypass.size() - m_bypassRead) / channels;
        if (onHand == 0)
            return 0;
        const std::uint64_t count = std::min(onHand, frames);
        deinterleaveFrom(m_bypass.data() + m_bypassRead, planes, count);
        m_bypassRead += count * channels;
        if (m_bypassRead >= m_bypass.size())
            clearBypass();
        return count;
    }

    frames = std::min(frames, kMaxFramesPerCall);
    if (m_receiveScratch.size() < frames * channels)
        m_receiveScratch.resize(frames * channels);
    const std::uint64_t received =
        m_soundTouch->receiveSamples(m_receiveScratch.data(), static_cast<unsigned>(frames));
    deinterleaveFrom(m_receiveScratch.data(), planes, received);
    return received;
}

std::uint64_t TempoShifter::available() const
{
    if (!m_ready)
        return 0;
    if (bypassing())
        return (m_bypass.size() - m_bypassRead) / static_cast<std::uint64_t>(m_channels);
    return m_soundTouch->numSamples();
}

void TempoShifter::flush()
{
    if (m_ready && !bypassing())
        m_soundTouch->flush();
}

void TempoShifter::reset()
{
    clearBypass();
    if (m_soundTouch)
        m_soundTouch->clear();
}

void TempoShifter::interleaveInto(std::vector<float> &buffer, const float *const *planes,
                                  std::uint64_t frames) const
{
    const auto channels = static_cast<std::uint64_t>(m_channels);
    if (buffer.size() != frames * channels)
        buffer.resize(frames * channels);
    for (std::uint64_t c = 0; c < channels; ++c) {
        const float *plane = planes[c];
        float *out = buffer.data() + c;
        for (std::uint64_t i = 0; i < frames; ++i)
            out[i * channels] = plane[i];
    }
}

void TempoShifter::deinterleaveFrom(const float *interleaved, float *const *planes, std::uint64_t frames) const
{
    const auto channels = static_cast<std::uint64_t>(m_channels);
    for (std::uint64_t c = 0; c < channels; ++c) {
        float *plane = planes[c];
        const float *in = interleaved + c;
        for (std::uint64_t i = 0; i < frames; ++i)
            plane[i] = in[i * channels];
    }
}

void TempoShifter::clearBypass()
{
    m_bypass.clear();
    m_bypassRead = 0;
}

} // namespace codec
