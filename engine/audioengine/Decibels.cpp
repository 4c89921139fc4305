#include "engine/audioengine/Decibels.h"

#include <cmath>

namespace audioengine {

double dbToLinear(double db)
{
    return std::pow(10.0, db / 20.0);
}

double linearToDb(double x)
{
    // The negated test also sends NaN to the floor.
    if (!(x > 0.00001))
        return -96.0;
    return 20.0 * std::log10(x);
}

} // namespace audioengine
