#pragma once

#include "engine/audioengine/BusEqCoeffs.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace audioengine {

// Centre or corner frequency of a band: 31.25 Hz doubling up to 16 kHz; 0
// for a band outside 0..9.
double eqBandFrequencyHz(int band);

// The ten-band equaliser settings of one mixer input. The control side edits
// and publishes; the audio thread takes the newest published set once per
// block. A three-slot exchange lets neither side wait for the other: each
// side owns one slot, and the third is handed over with a single atomic
// exchange, so the reader never sees a half-written set.
class alignas(64) BusEq
{
public:
    // Publishes once, so the reader always finds a valid set.
    explicit BusEq(int sampleRate);

    BusEq(const BusEq &) = delete;
    BusEq &operator=(const BusEq &) = delete;

    // Control side. Gains are clamped to -24..+12 dB; a band outside 0..9 or
    // a gain that is not a number is ignored. Publishes only on a change.
    void setBandGain(int band, double gainDb);
    double bandGain(int band) const;
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    void publish();
    int sampleRate() const { return m_sampleRate; }

    // Audio thread: the newest published set. Swaps slots only when the
    // writer handed over a fresh one; otherwise one atomic load. Never
    // blocks, allocates or writes anything the writer reads besides the
    // shared index.
    const BusEqCoeffs &newestCoeffs();

private:
    static constexpr std::uint32_t kFresh = 4;

    struct alignas(64) Slot
    {
        BusEqCoeffs coeffs;
    };

    int m_sampleRate;
    std::array<double, kEqBands> m_bandGains{};
    bool m_enabled = true;
    std::uint32_t m_generation = 0;

    std::array<Slot, 3> m_slots;
    alignas(64) std::uint32_t m_writerSlot = 0;
    alignas(64) std::uint32_t m_readerSlot = 1;
    alignas(64) std::atomic<std::uint32_t> m_middle{2};
};

} // namespace audioengine
