#include "engine/analysis/Biquad.h"

#include <cmath>
#include <numbers>

namespace {

struct Shape
{
    double w0, cosW0, alpha, a0;
};

Shape shape(double sampleRate, double frequency, double q)
{
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    return {w0, std::cos(w0), alpha, 1.0 + alpha};
}

Biquad normalised(const Shape &s, double b0, double b1, double b2)
{
    Biquad f;
    f.b0 = b0 / s.a0;
    f.b1 = b1 / s.a0;
    f.b2 = b2 / s.a0;
    f.a1 = -2.0 * s.cosW0 / s.a0;
    f.a2 = (1.0 - s.alpha) / s.a0;
    return f;
}

} // namespace

Biquad Biquad::lowpass(double sampleRate, double frequency, double q)
{
    const Shape s = shape(sampleRate, frequency, q);
    return normalised(s, (1.0 - s.cosW0) / 2.0, 1.0 - s.cosW0, (1.0 - s.cosW0) / 2.0);
}

Biquad Biquad::highpass(double sampleRate, double frequency, double q)
{
    const Shape s = shape(sampleRate, frequency, q);
    return normalised(s, (1.0 + s.cosW0) / 2.0, -(1.0 + s.cosW0), (1.0 + s.cosW0) / 2.0);
}

Biquad Biquad::bandpass(double sampleRate, double frequency, double q)
{
    const Shape s = shape(sampleRate, frequency, q);
    return normalised(s, std::sin(s.w0) / 2.0, 0.0, -std::sin(s.w0) / 2.0);
}
