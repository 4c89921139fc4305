#pragma once

#include <QtGlobal>

#include <optional>

namespace show {

// A change to a defined clock at a media time.
struct ClockChange
{
    std::optional<bool> running; // start or stop; none leaves it
    std::optional<qint64> value; // none keeps the current value
    qint64 adjustNs = 0; // added after `value`; the result is never below 0
};

} // namespace show
