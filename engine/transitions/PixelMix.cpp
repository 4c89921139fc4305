#include "engine/transitions/PixelMix.h"

#include <algorithm>

namespace transitions::detail {

namespace {

Rgba blend(const Rgba &a, double wa, const Rgba &b, double wb)
{
    return {a.r * wa + b.r * wb, a.g * wa + b.g * wb, a.b * wa + b.b * wb, a.a * wa + b.a * wb};
}

} // namespace

std::pair<double, double> dissolveWeights(double p)
{
    return {1.0 - p, p};
}

std::pair<double, double> dipWeights(double p)
{
    return {p < 0.5 ? 1.0 - 2.0 * p : 0.0, p < 0.5 ? 0.0 : 2.0 * p - 1.0};
}

double wipeWeightB(double p, double u, double softness)
{
    // The edge travels past the end by its own width, so that at p = 1 the
    // soft band has left the picture too.
    const double e = p * (1.0 + softness);
    if (softness <= 0.0)
        return u < e ? 1.0 : 0.0;
    const double t = std::clamp((u - (e - softness)) / softness, 0.0, 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

std::pair<bool, double> pushSample(double p, double u)
{
    const bool fromNew = u < p;
    return {fromNew, fromNew ? 1.0 - p : -p};
}

Rgba mixPixel(TransitionSpec::Type type, double p, double u, double softness, Rgba oldColour, Rgba newColour)
{
    switch (type) {
    case TransitionSpec::Dip: {
        const auto [wa, wb] = dipWeights(p);
        return blend(oldColour, wa, newColour, wb);
    }
    case TransitionSpec::Wipe: {
        const double w = wipeWeightB(p, u, softness);
        return blend(oldColour, 1.0 - w, newColour, w);
    }
    case TransitionSpec::Push:
        return u < p ? newColour : oldColour;
    case TransitionSpec::Cut:
    case TransitionSpec::Dissolve:
        break;
    }
    const auto [wa, wb] = dissolveWeights(p);
    return blend(oldColour, wa, newColour, wb);
}

} // namespace transitions::detail
