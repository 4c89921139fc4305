// The show's side of the named clocks: when a change takes effect, telling
// the rest of the application, and handing the clocks to the overlays.
#include "engine/show/ClockValues.h"
#include "engine/show/OverlaySource.h"
#include "engine/show/Show.h"
#include "engine/show/SwitchLedger.h"


#include <algorithm>
#include <tuple>
#include <vector>

namespace show {

namespace {

// History older than this is folded into one era.
constexpr qint64 kClockHistoryNs = 10'000'000'000;
// The overlays still get the segment in force this long ago, for a frame
// drawn late.
constexpr qint64 kOverlayClockPastNs = 1'000'000'000;

// The segment in force at t: the last one begun at or before it.
const ClockSegment *segmentAt(const OverlayClock &clock, qint64 tNs)
{
    const ClockSegment *found = nullptr;
    for (const ClockSegment &segment : clock.segments) {
        if (segment.atNs > tNs)
            break;
        found = &segment;
    }
    return found;
}

qint64 valueAlong(ClockDirection direction, const ClockSegment &segment, qint64 tNs)
{
    OverlayClock one;
    one.direction = direction;
    one.segments.push_back(segment);
    return clockValueAt(one, tNs);
}

} // namespace

void Show::defineClock(const QString &name, const ClockSpec &spec, qint64 valueNs, bool running)
{
    onShowThread([this, name, spec, valueNs, running] {
        signalDueClocks();
        // A refused definition was logged by the book.
        if (m_clockBook.define(name, spec, valueNs, running, clockStampNs()))
            clocksChanged();
    });
}

void Show::setClock(const QString &name, const ClockChange &change, Timing timing)
{
    onShowThread([this, name, change, timing] {
        signalDueClocks();
        const qint64 atNs = timing.now ? clockStampNs() : timing.atNs;
        if (!m_clockBook.set(name, change, atNs)) {
            qWarning("show: setClock on unknown clock %s", qUtf8Printable(name));
            return;
        }
        clocksChanged();
    });
}

void Show::removeClock(const QString &name)
{
    onShowThread([this, name] {
        signalDueClocks();
        if (!m_clockBook.remove(name, clockStampNs()))
            return;
        // A clock defined again under the name is announced afresh.
        m_lastSignalled.remove(name);
        emit clockRemoved(name);
        clocksChanged();
    });
}

qint64 Show::clockStampNs() const
{
    const qint64 nowNs = m_scheduler.nowNs();
    QList<ctl::OutputId> canvases;
    for (const Live &live : m_live) {
        for (const ctl::OutputId &output : live.claim.outputs) {
            if (output.kind == ctl::OutputId::Bus)
                continue;
            const ctl::OutputId canvas{ctl::OutputId::Canvas, output.canvasId()};
            if (!canvases.contains(canvas))
                canvases.append(canvas);
        }
    }
    if (canvases.isEmpty())
        return nowNs;
    // Every screen flips the digits on the same frame, one the canvases can
    // still make.
    return m_ledger->nextPresentNs(std::vector<ctl::OutputId>(canvases.cbegin(), canvases.cend()),
                                   std::max(nowNs, m_scheduler.counterNs()) + framePeriodNs(canvases));
}

void Show::signalDueClocks()
{
    const qint64 nowNs = m_scheduler.nowNs();
    std::vector<std::tuple<qint64, QString, ClockSegment>> due;
    const QHash<QString, OverlayClock> &clocks = m_clockBook.clocks();
    for (auto it = clocks.cbegin(); it != clocks.cend(); ++it) {
        for (const ClockSegment &segment : it->segments) {
            if (segment.atNs > m_signalledUpToNs && segment.atNs <= nowNs)
                due.emplace_back(segment.atNs, it.key(), segment);
        }
    }
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    m_signalledUpToNs = std::max(m_signalledUpToNs, nowNs);
    for (const auto &[atNs, name, segment] : due) {
        m_lastSignalled.insert(name, segment);
        emit clockChanged(name, atNs, segment.running, segment.valueNs);
    }
}

void Show::clocksChanged()
{
    const qint64 nowNs = m_scheduler.nowNs();
    m_clockBook.compact(nowNs - kClockHistoryNs);

    const QHash<QString, OverlayClock> &clocks = m_clockBook.clocks();
    QList<QString> names = clocks.keys();
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        const OverlayClock &clock = clocks[name];
        const ClockSegment *current = segmentAt(clock, nowNs);
        if (!current)
            continue;
        const auto last = m_lastSignalled.constFind(name);
        if (last != m_lastSignalled.cend() && last->running == current->running
            && valueAlong(clock.direction, *last, nowNs) == valueAlong(clock.direction, *current, nowNs))
            continue; // nothing anyone sees now differs
        m_lastSignalled.insert(name, *current);
        emit clockChanged(name, current->atNs, current->running, current->valueNs);
    }
    m_signalledUpToNs = std::max(m_signalledUpToNs, nowNs);
    armClocks();

    if (!m_overlays)
        return;
    QHash<QString, OverlayClock> recent = m_clockBook.clocks();
    for (OverlayClock &clock : recent) {
        if (const ClockSegment *kept = segmentAt(clock, nowNs - kOverlayClockPastNs))
            clock.segments.erase(clock.segments.begin(), clock.segments.begin() + (kept - clock.segments.data()));
    }
    m_overlays->setClocks(recent);
}

void Show::armClocks()
{
    if (m_clockWake)
        m_scheduler.cancel(m_clockWake);
    m_clockWake = 0;

    std::optional<qint64> nextNs;
    for (const OverlayClock &clock : m_clockBook.clocks()) {
        for (const ClockSegment &segment : clock.segments) {
            if (segment.atNs <= m_signalledUpToNs)
                continue;
            if (!nextNs || segment.atNs < *nextNs)
                nextNs = segment.atNs;
            break;
        }
    }
    if (!nextNs)
        return;
    m_clockWake = m_scheduler.at(*nextNs, [this] {
        m_clockWake = 0;
        signalDueClocks();
        armClocks();
    });
}

} // namespace show
