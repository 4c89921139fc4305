#pragma once

#include "engine/transitions/TransitionSpec.h"

#include <utility>

// The per-pixel rules of the picture transitions, as the renderer's shader
// applies them; here on the processor so the rules themselves can be checked.
namespace transitions::detail {

struct Rgba
{
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;

    bool operator==(const Rgba &) const = default;
};

// Weights of the old and the new picture.
std::pair<double, double> dissolveWeights(double p);
// Through black: the old picture fades out over the first half, the new one
// up over the second.
std::pair<double, double> dipWeights(double p);
// The new picture's weight at position u (0 .. 1 along the wipe's axis) with
// a soft edge `softness` wide; nothing of it at p = 0, all of it at p = 1.
double wipeWeightB(double p, double u, double softness);
// Whether position u shows the new picture, and the shift applied along the
// axis (before the picture's own factor and the direction's sign).
std::pair<bool, double> pushSample(double p, double u);
// The colour at u, with `oldColour` leaving and `newColour` arriving; an
// unknown type dissolves.
Rgba mixPixel(TransitionSpec::Type type, double p, double u, double softness, Rgba oldColour, Rgba newColour);

} // namespace transitions::detail
