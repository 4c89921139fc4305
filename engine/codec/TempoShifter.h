#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace codec {

// Tempo percent kept within the range the operator can set (50..200).
std::int32_t clampTempoPercent(std::int32_t percent);

// Plays audio faster or slower without changing its pitch. Planar float in
// and out; the time-stretch library underneath works on interleaved float.
// At exactly 100 per cent the samples pass through unchanged and the
// library is never touched. One thread at a time.
class TempoShifter
{
public:
    TempoShifter();
    ~TempoShifter();

    TempoShifter(const TempoShifter &) = delete;
    TempoShifter &operator=(const TempoShifter &) = delete;

    bool init(std::int32_t sampleRate, std::int32_t channels);
    void setTempoPercent(std::int32_t percent);

    void put(const float *const *planes, std::uint64_t frames);
    std::uint64_t receive(float *const *planes, std::uint64_t frames);
    std::uint64_t available() const;
    // End of the source: releases the samples still held inside the
    // time-stretch stage so that receive can take the tail.
    void flush();
    // Drops everything buffered (after a seek or restart).
    void reset();

    void interleaveInto(std::vector<float> &buffer, const float *const *planes, std::uint64_t frames) const;
    void deinterleaveFrom(const float *interleaved, float *const *planes, std::uint64_t frames) const;

    std::int32_t tempoPercent() const { return m_tempoPercent; }
    std::int32_t sampleRate() const { return m_sampleRate; }
    std::int32_t channels() const { return m_channels; }
    bool isReady() const { return m_ready; }

private:
    bool bypassing() const { return m_tempoPercent == 100; }
    void clearBypass();

    std::unique_ptr<soundtouch::SoundTouch> m_soundTouch;
    std::int32_t m_sampleRate = 48000;
    std::int32_t m_channels = 2;
    std::int32_t m_tempoPercent = 100;
    bool m_ready = false;
    std::vector<float> m_interleaveScratch;
    std::vector<float> m_receiveScratch;
    std::vector<float> m_bypass;
    std::uint64_t m_bypassRead = 0;
};

} // namespace codec
