#include "engine/audioengine/MixKernels.h"

#include "engine/audioengine/Biquad.h"
#include "engine/audioengine/BusEqCoeffs.h"

#include <algorithm>
#include <cmath>

// The default x86-64 target has no fused multiply-add, and std::fma there is
// a library call per sample. Cloning the loops lets the loader pick a build
// whose multiply-adds are single instructions (the compiler contracts a * b
// + c in the FMA clone) and keeps a plain multiply-then-add build for older
// processors. Elsewhere the baseline already has it. Thread-sanitizer builds
// go without: the loader runs the clone resolver before that sanitizer's
// runtime is set up, and the instrumented resolver crashes the program.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define HVX_FMA_CLONES __attribute__((target_clones("fma", "default")))
#else
#define HVX_FMA_CLONES
#endif

namespace audioengine {

namespace {

// One lane per channel: left and right share every instruction.
using Pair = double __attribute__((vector_size(16)));
using PairF = float __attribute__((vector_size(8)));

Pair roundToFloat(Pair v)
{
    return __builtin_convertvector(__builtin_convertvector(v, PairF), Pair);
}

// Bands [First, Last) of both channels, frame by frame. Five stages at a time
// keep their states in registers; all ten would spill.
template <int First, int Last>
inline __attribute__((always_inline)) void equaliseBands(float *left, float *right, int frames,
                                                         Biquad *leftStages, Biquad *rightStages)
{
    constexpr int kStages = Last - First;
    Pair b0[kStages], b1[kStages], b2[kStages], a1[kStages], a2[kStages], z1[kStages], z2[kStages];
    for (int j = 0; j < kStages; ++j) {
        const Biquad &l = leftStages[First + j];
        const Biquad &r = rightStages[First + j];
        b0[j] = Pair{l.b0, r.b0};
        b1[j] = Pair{l.b1, r.b1};
        b2[j] = Pair{l.b2, r.b2};
        a1[j] = Pair{l.a1, r.a1};
        a2[j] = Pair{l.a2, r.a2};
        z1[j] = Pair{l.z1, r.z1};
        z2[j] = Pair{l.z2, r.z2};
    }
    for (int i = 0; i < frames; ++i) {
        Pair x = {left[i], right[i]};
#pragma GCC unroll 10
        for (int j = 0; j < kStages; ++j) {
            const Pair y = b0[j] * x + z1[j];
            z1[j] = b1[j] * x - a1[j] * y + z2[j];
            z2[j] = b2[j] * x - a2[j] * y;
            x = roundToFloat(y);
        }
        left[i] = static_cast<float>(x[0]);
        right[i] = static_cast<float>(x[1]);
    }
    for (int j = 0; j < kStages; ++j) {
        leftStages[First + j].z1 = z1[j][0];
        rightStages[First + j].z1 = z1[j][1];
        leftStages[First + j].z2 = z2[j][0];
        rightStages[First + j].z2 = z2[j][1];
    }
}

static_assert(kEqBands == 10, "the equaliser loop is split into two runs of five bands");

} // namespace

// Indices are int: a 64-bit index would turn the conversion to float, and
// with it the whole loop, into scalar code.
HVX_FMA_CLONES void mixRampedRun(float *dst, const float *src, int count, float gainStart, float gainStep,
                                 int firstIndex)
{
    for (int k = 0; k < count; ++k) {
        const float gain = gainStart + static_cast<float>(firstIndex + k) * gainStep;
        dst[k] = src[k] * gain + dst[k];
    }
}

HVX_FMA_CLONES void equaliseStereo(float *left, float *right, int frames, Biquad *leftStages,
                                   Biquad *rightStages)
{
    equaliseBands<0, 5>(left, right, frames, leftStages, rightStages);
    equaliseBands<5, 10>(left, right, frames, leftStages, rightStages);
}

HVX_FMA_CLONES void gainAndMeterStereo(const float *left, const float *right, int frames, float gainStart,
                                       float gainStep, float *outLeft, float *outRight, int stride,
                                       ChannelMeter &leftMeter, ChannelMeter &rightMeter)
{
    float peakL = 0.0f;
    float peakR = 0.0f;
    double sumL = 0.0;
    double sumR = 0.0;
    for (int i = 0; i < frames; ++i) {
        const float gain = gainStart + static_cast<float>(i) * gainStep;
        const float sl = left[i] * gain;
        const float sr = right[i] * gain;
        if (outLeft)
            outLeft[static_cast<std::ptrdiff_t>(i) * stride] += sl;
        if (outRight)
            outRight[static_cast<std::ptrdiff_t>(i) * stride] += sr;
        peakL = std::max(peakL, std::fabs(sl));
        peakR = std::max(peakR, std::fabs(sr));
        sumL += static_cast<double>(sl) * static_cast<double>(sl);
        sumR += static_cast<double>(sr) * static_cast<double>(sr);
    }
    leftMeter = {peakL, sumL};
    rightMeter = {peakR, sumR};
}

} // namespace audioengine
