#include "engine/audioengine/BusEq.h"

#include <algorithm>
#include <cmath>

namespace audioengine {

namespace {

constexpr double kMinGainDb = -24.0;
constexpr double kMaxGainDb = 12.0;
constexpr double kPeakingQ = 1.4;
constexpr double kShelfSlope = 1.0;

bool validBand(int band)
{
    return band >= 0 && band < kEqBands;
}

} // namespace

double eqBandFrequencyHz(int band)
{
    if (!validBand(band))
        return 0.0;
    return 31.25 * static_cast<double>(1 << band);
}

BusEq::BusEq(int sampleRate)
    : m_sampleRate(sampleRate)
{
    publish();
}

void BusEq::setBandGain(int band, double gainDb)
{
    // A NaN would pass the clamp and leave the bus playing NaN for good.
    if (!validBand(band) || std::isnan(gainDb))
        return;
    const double clamped = std::clamp(gainDb, kMinGainDb, kMaxGainDb);
    if (m_bandGains[band] == clamped)
        return;
    m_bandGains[band] = clamped;
    publish();
}

double BusEq::bandGain(int band) const
{
    return validBand(band) ? m_bandGains[band] : 0.0;
}

void BusEq::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    publish();
}

void BusEq::publish()
{
    BusEqCoeffs &out = m_slots[m_writerSlot].coeffs;
    const double nyquist = static_cast<double>(m_sampleRate) / 2.0;
    for (int band = 0; band < kEqBands; ++band) {
        const double f = eqBandFrequencyHz(band);
        const double gain = m_bandGains[band];
        if (f >= nyquist)
            out.bands[band] = BiquadCoeffs{};
        else if (band == 0)
            out.bands[band] = Biquad::lowShelfCoeffs(m_sampleRate, f, kShelfSlope, gain);
        else if (band == kEqBands - 1)
            out.bands[band] = Biquad::highShelfCoeffs(m_sampleRate, f, kShelfSlope, gain);
        else
            out.bands[band] = Biquad::peakingCoeffs(m_sampleRate, f, kPeakingQ, gain);
    }
    out.enabled = m_enabled;
    out.generation = ++m_generation;
    const std::uint32_t old = m_middle.exchange(m_writerSlot | kFresh, std::memory_order_acq_rel);
    m_writerSlot = old & 3u;
}

const BusEqCoeffs &BusEq::newestCoeffs()
{
    if (m_middle.load(std::memory_order_relaxed) & kFresh) {
        const std::uint32_t old = m_middle.exchange(m_readerSlot, std::memory_order_acq_rel);
        m_readerSlot = old & 3u;
    }
    return m_slots[m_readerSlot].coeffs;
}

} // namespace audioengine
