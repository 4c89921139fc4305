#include "engine/audioengine/Ramp.h"

#include <cmath>

namespace audioengine {

float Ramp::stepFor(double rampMs, int sampleRate)
{
    const double frames = rampMs * 0.001 * static_cast<double>(sampleRate);
    // Written as "not at least one frame" so a NaN duration jumps instead of
    // storing a NaN step that would poison every later gain.
    if (!(rampMs > 0.0) || sampleRate <= 0 || !(frames >= 1.0))
        return 1.0f;
    return static_cast<float>(1.0 / frames);
}

float Ramp::defaultStep(int sampleRate)
{
    const double frames = 0.02 * static_cast<double>(sampleRate);
    if (sampleRate <= 0 || frames < 1.0)
        return 1.0f;
    return static_cast<float>(1.0 / frames);
}

float Ramp::startGain(float current) const
{
    return step >= 1.0f ? target : current;
}

float Ramp::endGain(float start, std::int64_t frames) const
{
    if (step <= 0.0f)
        return target;
    if (start == target)
        return start;
    const float reach = step * static_cast<float>(frames);
    if (std::fabs(target - start) <= reach)
        return target;
    return target > start ? start + reach : start - reach;
}

} // namespace audioengine
