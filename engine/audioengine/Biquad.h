#pragma once

namespace audioengine {

// The five coefficients of one second-order section, already divided by a0.
struct BiquadCoeffs
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// One equaliser stage. The field order (five coefficients, then the state)
// is what the mixer's stage arrays rely on.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1 = 0.0;
    double z2 = 0.0;

    // A non-positive q or slope gives the identity, so a bad setting mutes
    // nothing and never divides by zero.
    static BiquadCoeffs peakingCoeffs(int sampleRate, double frequencyHz, double q, double gainDb);
    static BiquadCoeffs lowShelfCoeffs(int sampleRate, double frequencyHz, double slope, double gainDb);
    static BiquadCoeffs highShelfCoeffs(int sampleRate, double frequencyHz, double slope, double gainDb);

    static Biquad peaking(int sampleRate, double frequencyHz, double q, double gainDb);
    static Biquad lowShelf(int sampleRate, double frequencyHz, double slope, double gainDb);
    static Biquad highShelf(int sampleRate, double frequencyHz, double slope, double gainDb);

    // Takes new coefficients and keeps the state, so a gain change does not
    // restart the filter mid-signal.
    void setCoeffs(const BiquadCoeffs &c)
    {
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }

    void clearState()
    {
        z1 = 0.0;
        z2 = 0.0;
    }

    // Transposed direct form II: two state words and good behaviour at low
    // frequencies in double precision.
    double process(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace audioengine
