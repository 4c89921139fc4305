#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace show {

enum class ClockDirection : std::int32_t {
    CountUp = 0,
    CountDown = 1,
};

// One stretch of a clock's history: from `atNs` on the clock runs or stands,
// starting at `valueNs`.
struct ClockSegment
{
    qint64 atNs = 0;
    bool running = false;
    qint64 valueNs = 0;

    bool operator==(const ClockSegment &) const = default;
};

// A resolved clock: everything needed to tell its value and running state at
// any media time. A segment holds until the next begins; the first one's
// value also stands for every time before it.
struct OverlayClock
{
    ClockDirection direction = ClockDirection::CountUp;
    std::vector<ClockSegment> segments; // ascending by atNs

    bool operator==(const OverlayClock &) const = default;
};

} // namespace show
