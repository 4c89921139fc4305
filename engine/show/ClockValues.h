#pragma once

#include "engine/show/ClockKey.h"
#include "engine/show/OverlayClock.h"

#include <QString>

#include <optional>
#include <vector>

// The one set of rules by which the show, the overlay renderer and the
// overlay runtime read a clock, so that every place shows the same digits
// at the same instant. Pure functions, callable from any thread.
namespace show {

// The value at t: the first segment's before it, unclamped counting up,
// never below 0 counting down.
qint64 clockValueAt(const OverlayClock &clock, qint64 tNs);
// Whether the clock visibly runs at t; a count-down stops at zero.
bool clockRunningAt(const OverlayClock &clock, qint64 tNs);

// name, or name#format@tenthsBelow with a format word of "auto", "h:mm:ss",
// "mm:ss", "m:ss" or "ss" and a decimal number; nothing for anything else.
std::optional<ClockKey> parseClockKey(const QString &key);

// The displayed text of a value. A count-down rounds up (it reads 0:00 only
// at zero), a count-up rounds down; below `tenthsBelow` seconds the value is
// shown in tenths. Negative values show as zero.
QString formatClock(qint64 valueNs, ClockFormat format, int tenthsBelow, ClockDirection direction);

// The instants in [from, to) at which the displayed text changes, each with
// the text from then on; the first entry is at `from`.
std::vector<ClockTextStep> clockTextSchedule(const OverlayClock &clock, const ClockKey &key, qint64 fromNs,
                                             qint64 toNs);

} // namespace show
