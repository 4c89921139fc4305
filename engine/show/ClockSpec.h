#pragma once

#include "engine/show/OverlayClock.h"

#include <QString>

namespace show {

// What defines a clock.
struct ClockSpec
{
    ClockDirection direction = ClockDirection::CountUp;
    // The clock this one runs with: it runs only while that one runs. Empty
    // for an independent clock.
    QString reference;
};

} // namespace show
