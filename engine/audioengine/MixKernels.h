#pragma once

#include <cstddef>

namespace audioengine {

struct Biquad;

// The inner loops of the bus mixer, kept apart so they can be built for
// fused multiply-add with a plain fallback chosen once at load time. Every
// function here runs on the device callback: no allocation, lock or wait.

// dst[k] += src[k] * (gainStart + (firstIndex + k) * gainStep), k < count.
void mixRampedRun(float *dst, const float *src, int count, float gainStart, float gainStep, int firstIndex);

// Runs `frames` samples of a bus's left and right channel through the ten
// equaliser stages of each, in band order, updating the stage states. Each
// sample leaves every stage as a float, so the result is the same as running
// one channel through one band at a time; the two channels and the later
// stages are merely interleaved to keep the processor busy while each
// stage waits for its own previous output.
void equaliseStereo(float *left, float *right, int frames, Biquad *leftStages, Biquad *rightStages);

struct ChannelMeter
{
    float peak = 0.0f;
    double sumSquares = 0.0;
};

// Gains the bus's two channels (frame i by gainStart + i * gainStep), adds
// them into the interleaved device buffer at outLeft[i * stride] and
// outRight[i * stride] (a null destination is metered only), and measures
// the gained samples.
void gainAndMeterStereo(const float *left, const float *right, int frames, float gainStart, float gainStep,
                        float *outLeft, float *outRight, int stride, ChannelMeter &leftMeter,
                        ChannelMeter &rightMeter);

} // namespace audioengine
