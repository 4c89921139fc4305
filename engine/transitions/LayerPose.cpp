#include "engine/transitions/LayerPose.h"

#include <algorithm>

namespace transitions {

namespace {

bool isVertical(TransitionSpec::Direction direction)
{
    return direction == TransitionSpec::TopToBottom || direction == TransitionSpec::BottomToTop;
}

double easedShare(const LayerAnimation &animation, std::int64_t startNs, std::int64_t nowNs)
{
    const double t = static_cast<double>(nowNs - startNs) / static_cast<double>(animation.durationNs);
    return ease(animation.easing, std::clamp(t, 0.0, 1.0));
}

double cutWeight(const WipeCut &cut, double x, double y)
{
    const double e = cut.reversed ? 1.0 - cut.edge : cut.edge;
    double m = cut.vertical ? y : x;
    if (cut.reversed)
        m = 1.0 - m;
    if (cut.softness <= 0.0)
        return m < e ? 1.0 : 0.0;
    return std::clamp((e + cut.softness / 2.0 - m) / cut.softness, 0.0, 1.0);
}

} // namespace

LayerPose layerPose(const LayerAnimation &animation, double progress, Bounds bounds)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    LayerPose pose;
    if (p == 1.0)
        return pose;
    if (isCut(animation)) {
        pose.opacity = p > 0.0 ? 1.0 : 0.0;
        return pose;
    }
    switch (animation.kind) {
    case LayerAnimation::Fade:
        pose.opacity = p;
        break;
    case LayerAnimation::Slide: {
        // The layer starts just outside the canvas on its side.
        const double q = 1.0 - p;
        switch (animation.direction) {
        case TransitionSpec::LeftToRight:
            pose.offsetX = -bounds.right * q;
            break;
        case TransitionSpec::RightToLeft:
            pose.offsetX = (1.0 - bounds.left) * q;
            break;
        case TransitionSpec::TopToBottom:
            pose.offsetY = -bounds.bottom * q;
            break;
        case TransitionSpec::BottomToTop:
            pose.offsetY = (1.0 - bounds.top) * q;
            break;
        }
        break;
    }
    case LayerAnimation::Wipe: {
        WipeCut &cut = pose.wipe;
        cut.active = true;
        cut.vertical = isVertical(animation.direction);
        cut.reversed = isReversed(animation.direction);
        const double lo = cut.vertical ? bounds.top : bounds.left;
        const double hi = cut.vertical ? bounds.bottom : bounds.right;
        const double s = std::clamp(animation.softness, 0.0, 0.5) * (hi - lo);
        // The soft band starts wholly before the layer and ends wholly past it.
        const double travel = p * ((hi - lo) + s);
        cut.edge = cut.reversed ? hi + s / 2.0 - travel : lo - s / 2.0 + travel;
        cut.softness = s;
        break;
    }
    case LayerAnimation::Zoom:
        pose.scale = p;
        pose.centreX = (bounds.left + bounds.right) / 2.0;
        pose.centreY = (bounds.top + bounds.bottom) / 2.0;
        break;
    case LayerAnimation::None:
        break;
    }
    return pose;
}

double inShown(const LayerAnimation &animation, std::int64_t startNs, std::int64_t nowNs)
{
    if (isCut(animation))
        return nowNs < startNs ? 0.0 : 1.0;
    return easedShare(animation, startNs, nowNs);
}

double outShown(const LayerAnimation &animation, std::int64_t startNs, std::int64_t nowNs)
{
    if (isCut(animation))
        return nowNs < startNs ? 1.0 : 0.0;
    return 1.0 - easedShare(animation, startNs, nowNs);
}

LayerPose compose(const LayerPose &a, const LayerPose &b)
{
    LayerPose pose;
    pose.opacity = a.opacity * b.opacity;
    pose.offsetX = a.offsetX + b.offsetX;
    pose.offsetY = a.offsetY + b.offsetY;
    pose.scale = a.scale * b.scale;
    const LayerPose &centre = b.scale != 1.0 ? b : a;
    pose.centreX = centre.centreX;
    pose.centreY = centre.centreY;
    pose.wipe = a.wipe;
    pose.secondWipe = b.wipe;
    return pose;
}

namespace detail {

LayerSample sampleLayer(const LayerPose &pose, double x, double y)
{
    if (pose.scale <= 0.0)
        return {};
    LayerSample sample;
    sample.u = pose.centreX + (x - pose.centreX) / pose.scale - pose.offsetX;
    sample.v = pose.centreY + (y - pose.centreY) / pose.scale - pose.offsetY;
    sample.inside = sample.u >= 0.0 && sample.u <= 1.0 && sample.v >= 0.0 && sample.v <= 1.0;
    double f = 1.0;
    for (const WipeCut *cut : {&pose.wipe, &pose.secondWipe}) {
        if (cut->active)
            f *= cutWeight(*cut, x, y);
    }
    sample.weight = sample.inside ? f * pose.opacity : 0.0;
    return sample;
}

} // namespace detail

} // namespace transitions
