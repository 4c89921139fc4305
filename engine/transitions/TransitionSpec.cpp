#include "engine/transitions/TransitionSpec.h"

#include <algorithm>

namespace transitions {

bool isCut(const TransitionSpec &spec)
{
    return spec.type == TransitionSpec::Cut || spec.durationNs < 1;
}

TransitionSpec normalized(TransitionSpec spec)
{
    spec.durationNs = std::max<std::int64_t>(spec.durationNs, 0);
    spec.softness = std::clamp(spec.softness, 0.0, 0.5);
    return spec;
}

bool isHorizontal(TransitionSpec::Direction direction)
{
    return static_cast<std::uint32_t>(direction) < 2u;
}

bool isReversed(TransitionSpec::Direction direction)
{
    return direction == TransitionSpec::RightToLeft || direction == TransitionSpec::BottomToTop;
}

double timeFraction(const TransitionSpec &spec, std::int64_t startNs, std::int64_t nowNs)
{
    if (isCut(spec))
        return 1.0;
    const double t = static_cast<double>(nowNs - startNs) / static_cast<double>(spec.durationNs);
    return std::clamp(t, 0.0, 1.0);
}

double ease(TransitionSpec::Easing easing, double t)
{
    switch (easing) {
    case TransitionSpec::Ease:
        return t * t * (3.0 - 2.0 * t);
    case TransitionSpec::EaseIn:
        return t * t;
    case TransitionSpec::EaseOut:
        return 1.0 - (1.0 - t) * (1.0 - t);
    case TransitionSpec::Linear:
        break;
    }
    return t;
}

double progress(const TransitionSpec &spec, std::int64_t startNs, std::int64_t nowNs)
{
    return ease(spec.easing, timeFraction(spec, startNs, nowNs));
}

} // namespace transitions
