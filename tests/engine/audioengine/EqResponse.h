#pragma once

#include "engine/audioengine/Biquad.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

// Gain measurement helpers shared by the equaliser tests.
namespace eqtest {

// |H(e^jw)| of one section, in dB.
inline double responseDb(const audioengine::BiquadCoeffs &c, int sampleRate, double frequencyHz)
{
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

// Runs a unit sine through the stages in order, as float samples the way the
// mixer does, and measures the output amplitude over whole periods at the
// end, after the filters have settled. `periodFrames` must divide the
// analysis window.
inline double sineGainDb(std::vector<audioengine::Biquad> stages, int sampleRate, double frequencyHz,
                         int totalFrames, int windowFrames)
{
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    double sumSin = 0.0;
    double sumCos = 0.0;
    for (int i = 0; i < totalFrames; ++i) {
        double s = static_cast<float>(std::sin(w * i));
        for (auto &stage : stages)
            s = static_cast<float>(stage.process(s));
        if (i >= totalFrames - windowFrames) {
            sumSin += s * std::sin(w * i);
            sumCos += s * std::cos(w * i);
        }
    }
    const double amplitude = 2.0 * std::hypot(sumSin, sumCos) / windowFrames;
    return 20.0 * std::log10(amplitude);
}

} // namespace eqtest
