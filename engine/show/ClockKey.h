#pragma once

#include <QString>

#include <cstdint>

namespace show {

// How a clock's value is written; the key word in a clock key in brackets.
enum class ClockFormat : std::int32_t {
    Auto = 0, // "auto": m:ss below an hour, h:mm:ss from an hour
    HoursMinutesSeconds = 1, // "h:mm:ss"
    PaddedMinutesSeconds = 2, // "mm:ss", minutes never wrapped into hours
    MinutesSeconds = 3, // "m:ss"
    Seconds = 4, // "ss"
};

// A clock reference as an overlay text field carries it: a bare clock name,
// or name#format@tenthsBelow.
struct ClockKey
{
    QString name;
    ClockFormat format = ClockFormat::Auto;
    // Tenths of a second show while the value is below this many seconds;
    // 0 never shows them.
    int tenthsBelow = 0;

    bool operator==(const ClockKey &) const = default;
};

// From `atNs` on, a clock reads `text`.
struct ClockTextStep
{
    qint64 atNs = 0;
    QString text;

    bool operator==(const ClockTextStep &) const = default;
};

} // namespace show
