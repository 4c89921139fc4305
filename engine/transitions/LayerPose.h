#pragma once

#include "engine/transitions/LayerAnimation.h"

#include <cstdint>

namespace transitions {

// A layer's rectangle in canvas fractions (0 .. 1).
struct Bounds
{
    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;
};

// One cut of a wipe across a layer: the part before `edge` along its axis
// shows, the rest does not, blended over `softness`.
struct WipeCut
{
    bool active = false;
    bool vertical = false;
    bool reversed = false;
    double edge = 1.0;
    double softness = 0.0;
};

// How a layer looks at one moment of its animation. The defaults are the
// rest pose: fully shown, in place.
struct LayerPose
{
    double opacity = 1.0;
    double offsetX = 0.0; // canvas fractions
    double offsetY = 0.0;
    double scale = 1.0; // about the centre
    double centreX = 0.5;
    double centreY = 0.5;
    WipeCut wipe;
    // Set only by compose(): the wipe of the second pose.
    WipeCut secondWipe;
};

// The pose at eased progress p (0 .. 1) of an animation bringing the layer
// in; a leaving layer is posed at the amount it is still shown.
LayerPose layerPose(const LayerAnimation &animation, double progress, Bounds bounds);
// How far an entering layer is shown at `nowNs` (eased, 0 .. 1).
double inShown(const LayerAnimation &animation, std::int64_t startNs, std::int64_t nowNs);
// How far a leaving layer is still shown at `nowNs`.
double outShown(const LayerAnimation &animation, std::int64_t startNs, std::int64_t nowNs);
// Both poses at once (an exit running over an entry): opacities and scales
// multiply, offsets add; `b`'s wipe becomes the second cut.
LayerPose compose(const LayerPose &a, const LayerPose &b);

namespace detail {

struct LayerSample
{
    bool inside = false;
    double u = 0.0;
    double v = 0.0;
    double weight = 0.0;
};

// What a posed layer shows at canvas point (x, y): where in the layer's own
// picture that is, and with what weight.
LayerSample sampleLayer(const LayerPose &pose, double x, double y);

} // namespace detail

} // namespace transitions
