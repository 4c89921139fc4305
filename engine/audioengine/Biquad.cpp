#include "engine/audioengine/Biquad.h"

#include <cmath>
#include <numbers>

namespace audioengine {

namespace {

struct Shape
{
    double amplitude;
    double cosW0;
    double sinW0;
};

Shape shapeFor(int sampleRate, double frequencyHz, double gainDb)
{
    const double w0 = 2.0 * std::numbers::pi * frequencyHz / static_cast<double>(sampleRate);
    return {std::pow(10.0, gainDb / 40.0), std::cos(w0), std::sin(w0)};
}

BiquadCoeffs normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// k = 2 sqrt(A) alpha, the term both shelves share.
double shelfK(const Shape &s, double slope)
{
    const double a = s.amplitude;
    const double alpha = s.sinW0 / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
    return 2.0 * std::sqrt(a) * alpha;
}

bool usable(int sampleRate)
{
    return sampleRate > 0;
}

} // namespace

BiquadCoeffs Biquad::peakingCoeffs(int sampleRate, double frequencyHz, double q, double gainDb)
{
    if (!(q > 0.0) || !usable(sampleRate))
        return {};
    const Shape s = shapeFor(sampleRate, frequencyHz, gainDb);
    const double alpha = s.sinW0 / (2.0 * q);
    const double a = s.amplitude;
    return normalised(1.0 + alpha * a, -2.0 * s.cosW0, 1.0 - alpha * a,
                      1.0 + alpha / a, -2.0 * s.cosW0, 1.0 - alpha / a);
}

BiquadCoeffs Biquad::lowShelfCoeffs(int sampleRate, double frequencyHz, double slope, double gainDb)
{
    if (!(slope > 0.0) || !usable(sampleRate))
        return {};
    const Shape s = shapeFor(sampleRate, frequencyHz, gainDb);
    const double a = s.amplitude;
    const double c = s.cosW0;
    const double k = shelfK(s, slope);
    return normalised(a * ((a + 1.0) - (a - 1.0) * c + k),
                      2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                      a * ((a + 1.0) - (a - 1.0) * c - k),
                      (a + 1.0) + (a - 1.0) * c + k,
                      -2.0 * ((a - 1.0) + (a + 1.0) * c),
                      (a + 1.0) + (a - 1.0) * c - k);
}

BiquadCoeffs Biquad::highShelfCoeffs(int sampleRate, double frequencyHz, double slope, double gainDb)
{
    if (!(slope > 0.0) || !usable(sampleRate))
        return {};
    const Shape s = shapeFor(sampleRate, frequencyHz, gainDb);
    const double a = s.amplitude;
    const double c = s.cosW0;
    const double k = shelfK(s, slope);
    return normalised(a * ((a + 1.0) + (a - 1.0) * c + k),
                      -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                      a * ((a + 1.0) + (a - 1.0) * c - k),
                      (a + 1.0) - (a - 1.0) * c + k,
                      2.0 * ((a - 1.0) - (a + 1.0) * c),
                      (a + 1.0) - (a - 1.0) * c - k);
}

namespace {
Biquad withCoeffs(const BiquadCoeffs &c)
{
    Biquad b;
    b.setCoeffs(c);
    return b;
}
} // namespace

Biquad Biquad::peaking(int sampleRate, double frequencyHz, double q, double gainDb)
{
    return withCoeffs(peakingCoeffs(sampleRate, frequencyHz, q, gainDb));
}

Biquad Biquad::lowShelf(int sampleRate, double frequencyHz, double slope, double gainDb)
{
    return withCoeffs(lowShelfCoeffs(sampleRate, frequencyHz, slope, gainDb));
}

Biquad Biquad::highShelf(int sampleRate, double frequencyHz, double slope, double gainDb)
{
    return withCoeffs(highShelfCoeffs(sampleRate, frequencyHz, slope, gainDb));
}

} // namespace audioengine
