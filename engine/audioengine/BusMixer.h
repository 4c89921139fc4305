#pragma once

#include "engine/audioengine/BusChannelLevel.h"
#include "engine/audioengine/BusLevelAccum.h"
#include "engine/audioengine/ChannelMatrix.h"
#include "engine/audioengine/Ramp.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rt {
class SpscRing;
}

namespace audioengine {

class BusEq;
struct BusEqCoeffs;
struct Biquad;
class SourceTap;
struct ChannelMeter;

// Mixes the source taps of one device's buses into the device's interleaved
// block: per bus a two-channel scratch, ten-band equaliser, optional mono
// sum and master gain ramp, written to the bus's channel pair and metered.
//
// One real-time reader (the device callback, `process`) and one control
// writer (everything else). The callback never allocates, locks or waits;
// the control side publishes with atomic stores and, before freeing what the
// callback may still be reading, waits for the callback in flight to end.
class alignas(64) BusMixer
{
public:
    static constexpr int kMaxTaps = 512;
    static constexpr int kBusChannels = 2;
    static constexpr int kMaxRoutableBuses = ChannelMatrix::kMaxBuses;

    BusMixer(int busCount, int channels, int sampleRate, int capacityFrames);
    ~BusMixer();

    BusMixer(const BusMixer &) = delete;
    BusMixer &operator=(const BusMixer &) = delete;

    int busCount() const { return m_busCount; }
    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    int capacityFrames() const { return m_capacityFrames; }

    // Taps: control thread only. The mixer owns every tap it holds; a new tap
    // is inactive and silent until its owner sets it up and activates it.
    SourceTap *addTap(int bus, std::size_t frames);
    SourceTap *addExternalTap(int bus, rt::SpscRing &ring);
    // Takes `tap` on success; on failure returns null and leaves it alone.
    SourceTap *publishTap(int bus, std::unique_ptr<SourceTap> &tap);
    // Unpublishes and frees the tap once no callback can be using it. Blocks
    // for up to one callback: never call it from a device callback.
    void removeTap(SourceTap *tap);
    // Unpublishes the tap like removeTap() but hands it to the caller, for a
    // producer that may still write into its ring; null for a tap the mixer
    // does not hold.
    std::unique_ptr<SourceTap> takeTap(SourceTap *tap);
    void quiesce(SourceTap *tap);
    void waitForInFlightCallback();
    std::size_t tapCount() const;
    SourceTap *tap(std::size_t n) const;

    // Bus settings: control thread. Bad bus or band indices do nothing (and
    // read as false or 0).
    void setEqEnabled(bool on);
    void setEqEnabled(int bus, bool on);
    bool isEqEnabled(int bus) const;
    void setEqBandGain(int bus, int band, double gainDb);
    double eqBandGain(int bus, int band) const;
    void setMonoSumming(int bus, bool on);
    bool isMonoSumming(int bus) const;
    // A 20 ms ramp to the gain.
    void setMasterGain(int bus, float gain);
    void setMasterGain(int bus, float gain, double rampMs);
    float masterGain(int bus) const;

    // The device channel pair of every bus; edit, then publish().
    ChannelMatrix &matrix() { return m_matrix; }

    static int eqIndex(int bus, int channel, int band);
    // Audio thread: installs a bus's newest coefficients when they are new.
    void installEqCoeffs(int bus, const BusEqCoeffs &coeffs);

    // Audio thread: one device block, `frames` frames of `channels()`
    // interleaved floats. `blockStartNs` is the media time of its first
    // frame, INT64_MAX when unknown.
    void process(float *out, int frames, std::int64_t blockStartNs);

    std::int64_t totalUnderrunFrames() const;
    std::int64_t blockOverflowFrames() const;

    // Control thread: the levels since the last take, index bus * 2 +
    // channel; each take starts the accumulation afresh.
    std::vector<BusLevelAccum> takeBusLevelAccums();
    std::vector<BusChannelLevel> takeBusLevels();

private:
    struct Segment
    {
        int from;
        int to;
        Ramp ramp;
    };

    bool validBus(int bus) const { return bus >= 0 && bus < m_busCount; }
    float *scratch(int index) { return m_busScratch.data() + static_cast<std::size_t>(index) * m_scratchStride; }
    int frameAt(std::int64_t offsetNs, int frames) const;

    void mixBlock(float *out, int frames, std::int64_t blockStartNs);
    void mixTap(SourceTap &tap, int frames, std::int64_t blockStartNs);
    void mixSegment(SourceTap &tap, const Segment &segment, float trim, std::int64_t blockStartNs);
    void feedBus(int bus);
    bool eqStateIsZero(int bus) const;
    void mixBus(int bus, int frames, const ChannelMatrix::Table &pairs, float *out);
    void accumulateLevel(int index, const ChannelMeter &meter, int frames);

    const int m_busCount;
    const int m_channels;
    const int m_sampleRate;
    const int m_capacityFrames;

    std::array<std::atomic<SourceTap *>, kMaxTaps> m_tapSlots{};
    std::atomic<std::uint64_t> m_tapHighWater{0};
    std::array<std::unique_ptr<SourceTap>, kMaxTaps> m_ownedTaps;
    std::atomic<std::int64_t> m_retiredUnderrunFrames{0};

    alignas(64) std::atomic<std::uint64_t> m_callbacksBegun{0};
    alignas(64) std::atomic<std::uint64_t> m_callbacksEnded{0};
    alignas(64) std::atomic<std::uint64_t> m_handshake{0};

    // Bus b's left and right channels are scratch 2b and 2b + 1.
    std::size_t m_scratchStride;
    std::vector<float> m_busScratch;
    // Whether a tap wrote into the bus's scratch in this block; a bus no tap
    // reached is silent and its scratch is not even cleared.
    std::vector<unsigned char> m_busFed;
    int m_blockFrames = 0;

    std::vector<std::unique_ptr<BusEq>> m_eqs;
    std::vector<Biquad> m_biquads;
    std::vector<std::uint32_t> m_installedEqGeneration;
    std::vector<unsigned char> m_eqWasEnabled;
    std::unique_ptr<std::atomic<bool>[]> m_monoSumming;
    std::vector<float> m_appliedGain;
    std::unique_ptr<std::atomic<Ramp>[]> m_masterRamps;
    ChannelMatrix m_matrix;
    std::atomic<std::int64_t> m_overflowFrames{0};

    std::unique_ptr<std::atomic<float>[]> m_peaks;
    // Running totals per bus channel, written only by the mixing thread and
    // never reset: a take reads a pair that belongs together (the sequence
    // is odd while a pair is being written) and reports what was added
    // since the previous take. Resetting the two from the reading side could
    // split one block between two takes, so a take's sum and frame count
    // disagreed (an RMS above the peak).
    std::unique_ptr<std::atomic<std::uint32_t>[]> m_levelSequence;
    std::unique_ptr<std::atomic<double>[]> m_sumSquares;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_levelFrames;
    // The reading side's totals at its previous take; one reader at a time.
    std::vector<double> m_takenSumSquares;
    std::vector<std::uint64_t> m_takenFrames;
};

} // namespace audioengine
