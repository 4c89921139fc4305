#include "engine/audioengine/BusMixer.h"

#include "engine/audioengine/Biquad.h"
#include "engine/audioengine/BusEq.h"
#include "engine/audioengine/BusEqCoeffs.h"
#include "engine/audioengine/FlushToZeroScope.h"
#include "engine/audioengine/MixKernels.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/rt/RtGuard.h"
#include "engine/rt/SpscRing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace audioengine {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kUnknownTime = std::numeric_limits<std::int64_t>::max();
// Schedules further ahead than this are not looked at in this block.
constexpr std::int64_t kLookAheadNs = 999'999'999;
constexpr int kDefaultRate = 48000;

// a - b clamped to the int64 range: schedule times and block times are
// arbitrary media times, and an unknown block time is INT64_MAX.
std::int64_t differenceNs(std::int64_t a, std::int64_t b)
{
    std::int64_t d;
    if (!__builtin_sub_overflow(a, b, &d))
        return d;
    return a < b ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::size_t roundUpToLine(int frames)
{
    constexpr std::size_t kFloatsPerLine = 16;
    const auto n = static_cast<std::size_t>(std::max(frames, 0));
    return (n + kFloatsPerLine - 1) / kFloatsPerLine * kFloatsPerLine;
}

template <typename T>
std::unique_ptr<std::atomic<T>[]> atomicArray(std::size_t count, T value)
{
    auto array = std::make_unique<std::atomic<T>[]>(count);
    for (std::size_t i = 0; i < count; ++i)
        array[i].store(value, std::memory_order_relaxed);
    return array;
}

float nonNegativeGain(float gain)
{
    // Also turns NaN into silence: a NaN target would stick in the bus's
    // applied gain and mute it for good.
    return gain > 0.0f ? gain : 0.0f;
}

} // namespace

BusMixer::BusMixer(int busCount, int channels, int sampleRate, int capacityFrames)
    : m_busCount(std::max(busCount, 0))
    , m_channels(std::max(channels, 0))
    , m_sampleRate(sampleRate)
    , m_capacityFrames(std::max(capacityFrames, 0))
    , m_scratchStride(roundUpToLine(m_capacityFrames))
    , m_busScratch(m_scratchStride * kBusChannels * static_cast<std::size_t>(m_busCount), 0.0f)
    , m_busFed(static_cast<std::size_t>(m_busCount), 0)
    , m_biquads(static_cast<std::size_t>(m_busCount) * kBusChannels * kEqBands)
    , m_installedEqGeneration(static_cast<std::size_t>(m_busCount), 0)
    , m_eqWasEnabled(static_cast<std::size_t>(m_busCount), 1)
    , m_monoSumming(atomicArray<bool>(static_cast<std::size_t>(m_busCount), false))
    , m_appliedGain(static_cast<std::size_t>(m_busCount), 1.0f)
    , m_masterRamps(atomicArray<Ramp>(static_cast<std::size_t>(m_busCount), Ramp{1.0f, Ramp::defaultStep(sampleRate)}))
    , m_matrix(m_busCount, m_channels)
    , m_peaks(atomicArray<float>(static_cast<std::size_t>(m_busCount) * kBusChannels, 0.0f))
    , m_levelSequence(atomicArray<std::uint32_t>(static_cast<std::size_t>(m_busCount) * kBusChannels, 0))
    , m_sumSquares(atomicArray<double>(static_cast<std::size_t>(m_busCount) * kBusChannels, 0.0))
    , m_levelFrames(atomicArray<std::uint64_t>(static_cast<std::size_t>(m_busCount) * kBusChannels, 0))
    , m_takenSumSquares(static_cast<std::size_t>(m_busCount) * kBusChannels, 0.0)
    , m_takenFrames(static_cast<std::size_t>(m_busCount) * kBusChannels, 0)
{
    m_eqs.reserve(static_cast<std::size_t>(m_busCount));
    for (int b = 0; b < m_busCount; ++b)
        m_eqs.push_back(std::make_unique<BusEq>(sampleRate));
}

BusMixer::~BusMixer() = default;

// --- Taps ------------------------------------------------------------------

SourceTap *BusMixer::addTap(int bus, std::size_t frames)
{
    if (!validBus(bus))
        return nullptr;
    auto tap = std::make_unique<SourceTap>(kBusChannels, frames);
    return publishTap(bus, tap);
}

SourceTap *BusMixer::addExternalTap(int bus, rt::SpscRing &ring)
{
    if (ring.channels != 1 && ring.channels != 2)
        return nullptr;
    if (!validBus(bus))
        return nullptr;
    auto tap = std::make_unique<SourceTap>(ring);
    return publishTap(bus, tap);
}

SourceTap *BusMixer::publishTap(int bus, std::unique_ptr<SourceTap> &tap)
{
    if (!tap || !validBus(bus))
        return nullptr;
    int slot = 0;
    while (slot < kMaxTaps && m_tapSlots[slot].load(std::memory_order_relaxed) != nullptr)
        ++slot;
    if (slot == kMaxTaps)
        return nullptr;

    tap->bus = bus;
    m_ownedTaps[slot] = std::move(tap);
    SourceTap *published = m_ownedTaps[slot].get();
    m_tapSlots[slot].store(published, std::memory_order_release);

    const auto needed = static_cast<std::uint64_t>(slot) + 1;
    std::uint64_t high = m_tapHighWater.load(std::memory_order_relaxed);
    while (high < needed && !m_tapHighWater.compare_exchange_weak(high, needed, std::memory_order_release))
        ;
    return published;
}

void BusMixer::removeTap(SourceTap *tap)
{
    takeTap(tap);
}

std::unique_ptr<SourceTap> BusMixer::takeTap(SourceTap *tap)
{
    if (!tap)
        return nullptr;
    const std::uint64_t high = m_tapHighWater.load(std::memory_order_relaxed);
    for (std::uint64_t slot = 0; slot < high; ++slot) {
        if (m_ownedTaps[slot].get() != tap)
            continue;
        tap->active.store(false, std::memory_order_release);
        m_tapSlots[slot].store(nullptr, std::memory_order_release);
        waitForInFlightCallback();
        m_retiredUnderrunFrames.fetch_add(tap->underrunFrames.load(std::memory_order_relaxed),
                                          std::memory_order_relaxed);
        return std::move(m_ownedTaps[slot]);
    }
    return nullptr;
}

void BusMixer::quiesce(SourceTap *tap)
{
    if (tap)
        waitForInFlightCallback();
}

void BusMixer::waitForInFlightCallback()
{
    rt::assertNotInRtSection("BusMixer::waitForInFlightCallback");
    // Serves as the full fence between what the caller unpublished and the
    // snapshot below. Both sides update the handshake word after their own
    // write, so whichever comes second sees the other's: either the
    // snapshot counts a callback, or that callback's slot loads see
    // everything unpublished before this point. A read-modify-write on one
    // word (rather than two fences) is also what the thread sanitizer can
    // follow.
    m_handshake.fetch_add(1, std::memory_order_acq_rel);
    const std::uint64_t begun = m_callbacksBegun.load(std::memory_order_acquire);
    while (m_callbacksEnded.load(std::memory_order_acquire) < begun)
        std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000));
}

std::size_t BusMixer::tapCount() const
{
    const std::uint64_t high = m_tapHighWater.load(std::memory_order_relaxed);
    std::size_t count = 0;
    for (std::uint64_t slot = 0; slot < high; ++slot)
        count += m_ownedTaps[slot] ? 1 : 0;
    return count;
}

SourceTap *BusMixer::tap(std::size_t n) const
{
    const std::uint64_t high = m_tapHighWater.load(std::memory_order_relaxed);
    for (std::uint64_t slot = 0; slot < high; ++slot) {
        if (!m_ownedTaps[slot])
            continue;
        if (n == 0)
            return m_ownedTaps[slot].get();
        --n;
    }
    return nullptr;
}

// --- Bus settings ----------------------------------------------------------

void BusMixer::setEqEnabled(bool on)
{
    for (auto &eq : m_eqs)
        eq->setEnabled(on);
}

void BusMixer::setEqEnabled(int bus, bool on)
{
    if (validBus(bus))
        m_eqs[bus]->setEnabled(on);
}

bool BusMixer::isEqEnabled(int bus) const
{
    return validBus(bus) && m_eqs[bus]->isEnabled();
}

void BusMixer::setEqBandGain(int bus, int band, double gainDb)
{
    if (validBus(bus))
        m_eqs[bus]->setBandGain(band, gainDb);
}

double BusMixer::eqBandGain(int bus, int band) const
{
    return validBus(bus) ? m_eqs[bus]->bandGain(band) : 0.0;
}

void BusMixer::setMonoSumming(int bus, bool on)
{
    if (validBus(bus))
        m_monoSumming[bus].store(on, std::memory_order_relaxed);
}

bool BusMixer::isMonoSumming(int bus) const
{
    return validBus(bus) && m_monoSumming[bus].load(std::memory_order_relaxed);
}

void BusMixer::setMasterGain(int bus, float gain)
{
    if (validBus(bus))
        m_masterRamps[bus].store(Ramp{nonNegativeGain(gain), Ramp::defaultStep(m_sampleRate)},
                                 std::memory_order_release);
}

void BusMixer::setMasterGain(int bus, float gain, double rampMs)
{
    if (validBus(bus))
        m_masterRamps[bus].store(Ramp{nonNegativeGain(gain), Ramp::stepFor(rampMs, m_sampleRate)},
                                 std::memory_order_release);
}

float BusMixer::masterGain(int bus) const
{
    return validBus(bus) ? m_masterRamps[bus].load(std::memory_order_acquire).target : 0.0f;
}

// --- Equaliser -------------------------------------------------------------

int BusMixer::eqIndex(int bus, int channel, int band)
{
    return (bus * kBusChannels + channel) * kEqBands + band;
}

void BusMixer::installEqCoeffs(int bus, const BusEqCoeffs &coeffs)
{
    if (!validBus(bus) || coeffs.generation == m_installedEqGeneration[bus])
        return;
    // Only switching on starts from rest: the stored state belongs to a
    // signal that stopped passing through. A gain change while on keeps it
    // so the sound does not click.
    const bool switchingOn = coeffs.enabled && !m_eqWasEnabled[bus];
    for (int channel = 0; channel < kBusChannels; ++channel) {
        for (int band = 0; band < kEqBands; ++band) {
            Biquad &stage = m_biquads[eqIndex(bus, channel, band)];
            stage.setCoeffs(coeffs.bands[band]);
            if (switchingOn)
                stage.clearState();
        }
    }
    m_eqWasEnabled[bus] = coeffs.enabled ? 1 : 0;
    m_installedEqGeneration[bus] = coeffs.generation;
}

bool BusMixer::eqStateIsZero(int bus) const
{
    const Biquad *stages = &m_biquads[eqIndex(bus, 0, 0)];
    for (int i = 0; i < kBusChannels * kEqBands; ++i) {
        if (stages[i].z1 != 0.0 || stages[i].z2 != 0.0)
            return false;
    }
    return true;
}

// --- One block -------------------------------------------------------------

void BusMixer::process(float *out, int frames, std::int64_t blockStartNs)
{
    rt::RtGuard realTime;
    FlushToZeroScope flushToZero;
    m_callbacksBegun.fetch_add(1, std::memory_order_acq_rel);
    // See waitForInFlightCallback: the tap slots are loaded only after this.
    m_handshake.fetch_add(1, std::memory_order_acq_rel);
    if (frames >= 1)
        mixBlock(out, frames, blockStartNs);
    m_callbacksEnded.fetch_add(1, std::memory_order_release);
}

void BusMixer::mixBlock(float *out, int frames, std::int64_t blockStartNs)
{
    std::fill_n(out, static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_channels), 0.0f);
    int n = frames;
    if (frames > m_capacityFrames) {
        m_overflowFrames.fetch_add(frames - m_capacityFrames, std::memory_order_relaxed);
        n = m_capacityFrames;
    }
    m_blockFrames = n;
    std::fill(m_busFed.begin(), m_busFed.end(), 0);

    const std::uint64_t high = m_tapHighWater.load(std::memory_order_acquire);
    for (std::uint64_t slot = 0; slot < high; ++slot) {
        SourceTap *tap = m_tapSlots[slot].load(std::memory_order_acquire);
        if (tap && tap->active.load(std::memory_order_acquire))
            mixTap(*tap, n, blockStartNs);
    }

    const ChannelMatrix::Table &pairs = m_matrix.newestTable();
    for (int bus = 0; bus < m_busCount; ++bus)
        mixBus(bus, n, pairs, out);
}

int BusMixer::frameAt(std::int64_t offsetNs, int frames) const
{
    // offsetNs is within (0, 1 s), so the product fits in 64 bits for any
    // real sample rate.
    const std::int64_t frame = (offsetNs * m_sampleRate + kNsPerSecond / 2) / kNsPerSecond;
    return static_cast<int>(std::clamp<std::int64_t>(frame, 0, frames));
}

void BusMixer::mixTap(SourceTap &tap, int frames, std::int64_t blockStartNs)
{
    int from = 0;
    const std::int64_t startNs = tap.startNs.load(std::memory_order_acquire);
    if (startNs != SourceTap::kNoTime) {
        const std::int64_t d = differenceNs(startNs, blockStartNs);
        if (d > 0) {
            if (d > kLookAheadNs)
                return;
            from = frameAt(d, frames);
            if (from >= frames)
                return;
        }
    }

    int to = frames;
    const std::int64_t switchNs = tap.switchNs.load(std::memory_order_acquire);
    if (switchNs != SourceTap::kNoTime) {
        const std::int64_t d = differenceNs(switchNs, blockStartNs);
        if (d <= 0)
            to = 0;
        else if (d <= kLookAheadNs)
            to = frameAt(d, frames);
    }
    to = std::max(from, to);

    const float trim = tap.trim.load(std::memory_order_relaxed);
    // An empty stretch before the switch is not mixed at all. Mixing it
    // would still apply its ramp's start, and a jump ramp there would reset
    // the gain every block, so a fade after the switch would restart from
    // the jump's level each block and never finish.
    if (from < to)
        mixSegment(tap, Segment{from, to, tap.preRamp.load(std::memory_order_acquire)}, trim, blockStartNs);
    if (to < frames)
        mixSegment(tap, Segment{to, frames, tap.postRamp.load(std::memory_order_acquire)}, trim, blockStartNs);

    const float gain = tap.gain.load(std::memory_order_relaxed);
    tap.previousGain.store(gain, std::memory_order_relaxed);
    if (gain <= 0.0f && tap.stopWhenSilent.load(std::memory_order_relaxed)) {
        tap.silenced.store(true, std::memory_order_relaxed);
        tap.active.store(false, std::memory_order_release);
    }
}

namespace {

// Nanoseconds of k frames, exact for any k without a 128-bit product.
std::int64_t framesToNs(std::int64_t k, std::int64_t rate)
{
    return (k / rate) * kNsPerSecond + (k % rate) * kNsPerSecond / rate;
}

} // namespace

void BusMixer::mixSegment(SourceTap &tap, const Segment &segment, float trim, std::int64_t blockStartNs)
{
    const int length = segment.to - segment.from;
    const float g0 = segment.ramp.startGain(tap.gain.load(std::memory_order_relaxed));
    const float g1 = segment.ramp.endGain(g0, length);
    tap.gain.store(g1, std::memory_order_relaxed);

    const std::int64_t consumed = tap.framesConsumed.load(std::memory_order_relaxed);
    if (blockStartNs != kUnknownTime) {
        const std::int64_t rate = m_sampleRate > 0 ? m_sampleRate : kDefaultRate;
        // Wrapping arithmetic: a nonsense block time gives a nonsense answer,
        // not undefined behaviour.
        const std::uint64_t zero = static_cast<std::uint64_t>(blockStartNs) +
                                   static_cast<std::uint64_t>(framesToNs(segment.from, rate)) -
                                   static_cast<std::uint64_t>(framesToNs(consumed, rate));
        tap.frameZeroNs.store(static_cast<std::int64_t>(zero), std::memory_order_relaxed);
    }

    rt::SpscRing &ring = tap.source();
    const std::uint64_t read = ring.readCount.load(std::memory_order_relaxed);
    const std::uint64_t available = ring.writeCount.load(std::memory_order_acquire) - read;
    const std::uint64_t take = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(length));

    if (take > 0) {
        const float start = g0 * trim;
        const float end = g1 * trim;
        const float step = length >= 2 ? (end - start) / static_cast<float>(length - 1) : 0.0f;
        const int bus = tap.bus;
        feedBus(bus);
        const std::uint64_t slot = read & ring.mask;
        // Both runs are within the segment, so they fit in an int.
        const auto count = static_cast<int>(take);
        const auto first = static_cast<int>(std::min(take, ring.capacity - slot));
        const int ringChannels = std::min(ring.channels, kBusChannels);
        for (int c = 0; c < ringChannels; ++c) {
            float *dst = scratch(bus * kBusChannels + c) + segment.from;
            const float *src = ring.buffers[c];
            mixRampedRun(dst, src + slot, first, start, step, 0);
            if (count > first)
                mixRampedRun(dst + first, src, count - first, start, step, first);
        }
        ring.readCount.store(read + take, std::memory_order_release);
    }
    // Only the callback writes these two, so a load and a store will do.
    tap.framesConsumed.store(consumed + static_cast<std::int64_t>(take), std::memory_order_relaxed);
    const bool meantToBeHeard = g0 > 0.0f || segment.ramp.target > 0.0f;
    if (available < static_cast<std::uint64_t>(length) && meantToBeHeard) {
        const std::int64_t missing = length - static_cast<std::int64_t>(take);
        tap.underrunFrames.store(tap.underrunFrames.load(std::memory_order_relaxed) + missing,
                                 std::memory_order_relaxed);
    }
}

void BusMixer::feedBus(int bus)
{
    if (m_busFed[bus])
        return;
    m_busFed[bus] = 1;
    const auto n = static_cast<std::size_t>(m_blockFrames);
    std::fill_n(scratch(bus * kBusChannels), n, 0.0f);
    std::fill_n(scratch(bus * kBusChannels + 1), n, 0.0f);
}

void BusMixer::mixBus(int bus, int frames, const ChannelMatrix::Table &pairs, float *out)
{
    const BusEqCoeffs &coeffs = m_eqs[bus]->newestCoeffs();
    installEqCoeffs(bus, coeffs);
    const bool equalise = coeffs.enabled && frames > 0;
    // A bus no tap reached is silence. Through resting filters it stays
    // exactly silent, so the filters run only while a tail rings out.
    if (equalise && !m_busFed[bus] && !eqStateIsZero(bus))
        feedBus(bus);
    const bool fed = m_busFed[bus] != 0;

    float *left = scratch(bus * kBusChannels);
    float *right = scratch(bus * kBusChannels + 1);
    if (fed && equalise)
        equaliseStereo(left, right, frames, &m_biquads[eqIndex(bus, 0, 0)], &m_biquads[eqIndex(bus, 1, 0)]);
    if (fed && m_monoSumming[bus].load(std::memory_order_relaxed)) {
        for (int i = 0; i < frames; ++i)
            left[i] = right[i] = 0.5f * (left[i] + right[i]);
    }

    const Ramp ramp = m_masterRamps[bus].load(std::memory_order_acquire);
    const float g0 = ramp.startGain(m_appliedGain[bus]);
    const float g1 = ramp.endGain(g0, frames);
    m_appliedGain[bus] = g1;
    const float step = frames >= 2 ? (g1 - g0) / static_cast<float>(frames - 1) : 0.0f;

    ChannelMeter leftMeter;
    ChannelMeter rightMeter;
    if (fed) {
        const ChannelPair pair = bus < kMaxRoutableBuses ? pairs[bus] : ChannelPair{};
        const auto destination = [&](int channel) {
            return channel >= 0 && channel < m_channels ? out + channel : nullptr;
        };
        gainAndMeterStereo(left, right, frames, g0, step, destination(pair.left), destination(pair.right),
                           m_channels, leftMeter, rightMeter);
    }
    accumulateLevel(bus * kBusChannels, leftMeter, frames);
    accumulateLevel(bus * kBusChannels + 1, rightMeter, frames);
}

void BusMixer::accumulateLevel(int index, const ChannelMeter &meter, int frames)
{
    if (meter.peak > 0.0f) {
        float current = m_peaks[index].load(std::memory_order_relaxed);
        while (current < meter.peak &&
               !m_peaks[index].compare_exchange_weak(current, meter.peak, std::memory_order_relaxed))
            ;
    }
    // Only this thread writes the totals. The release stores keep the odd
    // sequence ahead of the new pair, and the pair ahead of the even one.
    const std::uint32_t sequence = m_levelSequence[index].load(std::memory_order_relaxed);
    m_levelSequence[index].store(sequence + 1, std::memory_order_relaxed);
    m_sumSquares[index].store(m_sumSquares[index].load(std::memory_order_relaxed) + meter.sumSquares,
                              std::memory_order_release);
    m_levelFrames[index].store(m_levelFrames[index].load(std::memory_order_relaxed)
                                   + static_cast<std::uint64_t>(frames),
                               std::memory_order_release);
    m_levelSequence[index].store(sequence + 2, std::memory_order_release);
}

// --- Counters and levels ---------------------------------------------------

std::int64_t BusMixer::totalUnderrunFrames() const
{
    std::int64_t total = m_retiredUnderrunFrames.load(std::memory_order_relaxed);
    const std::uint64_t high = m_tapHighWater.load(std::memory_order_relaxed);
    for (std::uint64_t slot = 0; slot < high; ++slot) {
        if (m_ownedTaps[slot])
            total += m_ownedTaps[slot]->underrunFrames.load(std::memory_order_relaxed);
    }
    return total;
}

std::int64_t BusMixer::blockOverflowFrames() const
{
    return m_overflowFrames.load(std::memory_order_relaxed);
}

std::vector<BusLevelAccum> BusMixer::takeBusLevelAccums()
{
    const std::size_t count = static_cast<std::size_t>(m_busCount) * kBusChannels;
    std::vector<BusLevelAccum> levels(count);
    for (std::size_t i = 0; i < count; ++i) {
        levels[i].peak = m_peaks[i].exchange(0.0f, std::memory_order_relaxed);
        double sumSquares = 0.0;
        std::uint64_t frames = 0;
        for (;;) {
            const std::uint32_t before = m_levelSequence[i].load(std::memory_order_acquire);
            if ((before & 1u) == 0) {
                sumSquares = m_sumSquares[i].load(std::memory_order_acquire);
                frames = m_levelFrames[i].load(std::memory_order_acquire);
                if (m_levelSequence[i].load(std::memory_order_relaxed) == before)
                    break;
            }
            // The mixing thread is between the two stores of a pair.
            std::this_thread::yield();
        }
        levels[i].sumSquares = std::max(0.0, sumSquares - m_takenSumSquares[i]);
        levels[i].frames = frames - m_takenFrames[i];
        m_takenSumSquares[i] = sumSquares;
        m_takenFrames[i] = frames;
    }
    return levels;
}

std::vector<BusChannelLevel> BusMixer::takeBusLevels()
{
    const std::vector<BusLevelAccum> accums = takeBusLevelAccums();
    std::vector<BusChannelLevel> levels(accums.size());
    for (std::size_t i = 0; i < accums.size(); ++i) {
        levels[i].peak = accums[i].peak;
        if (accums[i].frames > 0)
            levels[i].rms = static_cast<float>(std::sqrt(accums[i].sumSquares / static_cast<double>(accums[i].frames)));
    }
    return levels;
}

} // namespace audioengine
