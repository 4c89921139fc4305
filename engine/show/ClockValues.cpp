#include "engine/show/ClockValues.h"

#include <algorithm>
#include <limits>

namespace show {
namespace {

constexpr qint64 kSecondNs = 1'000'000'000;
constexpr qint64 kTenthNs = 100'000'000;
constexpr qint64 kMsNs = 1'000'000;

// The segment in force at t; null before the first one.
const ClockSegment *segmentAt(const OverlayClock &clock, qint64 tNs)
{
    const auto after = std::upper_bound(clock.segments.begin(), clock.segments.end(), tNs,
                                        [](qint64 t, const ClockSegment &segment) { return t < segment.atNs; });
    return after == clock.segments.begin() ? nullptr : &*(after - 1);
}

qint64 divideUp(qint64 value, qint64 divisor)
{
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

QString tenths(qint64 tenthCount)
{
    return QStringLiteral("%1.%2").arg(tenthCount / 10).arg(tenthCount % 10);
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString wholeSeconds(qint64 seconds, ClockFormat format)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutesOfHour = seconds / 60 - hours * 60;
    const qint64 secondsOfMinute = seconds % 60;
    const QString hms = QStringLiteral("%1:%2:%3").arg(hours).arg(twoDigits(minutesOfHour), twoDigits(secondsOfMinute));
    switch (format) {
    case ClockFormat::HoursMinutesSeconds:
        return hms;
    case ClockFormat::PaddedMinutesSeconds:
        return QStringLiteral("%1:%2").arg(twoDigits(seconds / 60), twoDigits(secondsOfMinute));
    case ClockFormat::MinutesSeconds:
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(secondsOfMinute));
    case ClockFormat::Seconds:
        return QString::number(seconds);
    case ClockFormat::Auto:
        break;
    }
    if (seconds >= 3600)
        return hms;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(secondsOfMinute));
}

std::optional<ClockFormat> formatOfWord(const QString &word)
{
    static const std::pair<const char *, ClockFormat> kWords[] = {
        {"auto", ClockFormat::Auto},
        {"h:mm:ss", ClockFormat::HoursMinutesSeconds},
        {"mm:ss", ClockFormat::PaddedMinutesSeconds},
        {"m:ss", ClockFormat::MinutesSeconds},
        {"ss", ClockFormat::Seconds},
    };
    for (const auto &[text, format] : kWords) {
        if (word == QLatin1String(text))
            return format;
    }
    return std::nullopt;
}

// Plain ASCII digits only: no sign, no spaces, no other scripts' digits.
std::optional<int> parseCount(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return static_cast<int>(value);
}

// When a running clock's digits change next, counting from t at value e.
qint64 nextDigitChange(ClockDirection direction, int tenthsBelow, qint64 tNs, qint64 e)
{
    const qint64 tenthsLimit = static_cast<qint64>(tenthsBelow) * kSecondNs;
    if (direction == ClockDirection::CountDown) {
        // The largest value still written in tenths.
        const qint64 largestInTenths = tenthsBelow > 0 ? tenthsLimit - kTenthNs : -1;
        qint64 target = 0;
        if (largestInTenths >= e)
            target = (e - 1) / kTenthNs * kTenthNs;
        else
            target = std::max(largestInTenths, (e - 1) / kSecondNs * kSecondNs);
        return tNs + e - target;
    }
    const qint64 step = tenthsBelow > 0 && e < tenthsLimit ? kTenthNs : kSecondNs;
    return tNs + step * (e / step) + step - e;
}

} // namespace

qint64 clockValueAt(const OverlayClock &clock, qint64 tNs)
{
    if (clock.segments.empty())
        return 0;
    const ClockSegment *segment = segmentAt(clock, tNs);
    if (!segment)
        return clock.segments.front().valueNs;
    if (!segment->running)
        return segment->valueNs;
    const qint64 elapsed = tNs - segment->atNs;
    if (clock.direction == ClockDirection::CountDown)
        return std::max<qint64>(segment->valueNs - elapsed, 0);
    return segment->valueNs + elapsed;
}

bool clockRunningAt(const OverlayClock &clock, qint64 tNs)
{
    const ClockSegment *segment = segmentAt(clock, tNs);
    if (!segment || !segment->running)
        return false;
    if (clock.direction != ClockDirection::CountDown)
        return true;
    return segment->valueNs + segment->atNs - tNs > 0;
}

std::optional<ClockKey> parseClockKey(const QString &key)
{
    if (key.isEmpty())
        return std::nullopt;
    const qsizetype hash = key.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return ClockKey{key, ClockFormat::Auto, 0};
    const QString name = key.left(hash);
    const QString rest = key.mid(hash + 1);
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (name.isEmpty() || at < 0)
        return std::nullopt;
    const std::optional<ClockFormat> format = formatOfWord(rest.left(at));
    const std::optional<int> tenthsBelow = parseCount(rest.mid(at + 1));
    if (!format || !tenthsBelow)
        return std::nullopt;
    return ClockKey{name, *format, *tenthsBelow};
}

QString formatClock(qint64 valueNs, ClockFormat format, int tenthsBelow, ClockDirection direction)
{
    const qint64 v = std::max<qint64>(valueNs, 0);
    if (direction == ClockDirection::CountDown) {
        if (tenthsBelow > 0) {
            const qint64 u = divideUp(v, kTenthNs);
            // u tenths below tenthsBelow seconds, without multiplying u up.
            if (u < static_cast<qint64>(tenthsBelow) * 10)
                return tenths(u);
        }
        return wholeSeconds(divideUp(v, kSecondNs), format);
    }
    if (tenthsBelow > 0 && v / kMsNs < static_cast<qint64>(tenthsBelow) * 1000)
        return tenths(v / kTenthNs);
    return wholeSeconds(v / kSecondNs, format);
}

std::vector<ClockTextStep> clockTextSchedule(const OverlayClock &clock, const ClockKey &key, qint64 fromNs,
                                             qint64 toNs)
{
    std::vector<ClockTextStep> steps;
    qint64 t = fromNs;
    while (t < toNs) {
        const qint64 e = clockValueAt(clock, t);
        QString text = formatClock(e, key.format, key.tenthsBelow, clock.direction);
        if (steps.empty() || steps.back().text != text)
            steps.push_back({t, std::move(text)});

        const auto later = std::upper_bound(clock.segments.begin(), clock.segments.end(), t,
                                            [](qint64 at, const ClockSegment &segment) { return at < segment.atNs; });
        qint64 next = later == clock.segments.end() ? std::numeric_limits<qint64>::max() : later->atNs;
        const ClockSegment *segment = segmentAt(clock, t);
        const bool counting =
            segment && segment->running && (clock.direction != ClockDirection::CountDown || e > 0);
        if (counting)
            next = std::min(next, nextDigitChange(clock.direction, key.tenthsBelow, t, e));
        if (next <= t) // only where the time itself runs out of range
            break;
        t = next;
    }
    return steps;
}

} // namespace show
