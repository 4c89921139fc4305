#pragma once

// A second-order filter after the usual audio-cookbook formulas, direct
// form I in double. A default filter passes the signal unchanged.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    static Biquad lowpass(double sampleRate, double frequency, double q);
    static Biquad highpass(double sampleRate, double frequency, double q);
    // Band-pass with a peak gain of q.
    static Biquad bandpass(double sampleRate, double frequency, double q);

    float process(float x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
    void reset() { x1 = x2 = y1 = y2 = 0.0; }
};
