#pragma once

#include <string>

struct AVFrame;

namespace codec {

// PSNR in dB of the luma plane and of the two chroma planes of a picture
// against its reference. +infinity: identical, or nothing to compare.
struct PlanePsnr
{
    double y = 0.0;
    double u = 0.0;
    double v = 0.0;
};

namespace detail {

// Per-plane PSNR of two 8-bit 4:2:0 pictures (NV12 or planar, in any mix),
// peak 255. Different sizes give {0, 0, 0}, below any positive threshold.
PlanePsnr planePsnr(const AVFrame &reference, const AVFrame &decoded);

// The weakest plane's letter: Y unless U is strictly below it, V when V is
// strictly below both; ties name Y before U before V.
char weakestPlane(const PlanePsnr &psnr);

// The weakest plane's value.
double weakestValue(const PlanePsnr &psnr);

// "<letter> <dB> dB at <seconds> s, below <threshold>" for the weakest plane.
std::string describeWorst(const PlanePsnr &psnr, double seconds, double threshold);

} // namespace detail
} // namespace codec
