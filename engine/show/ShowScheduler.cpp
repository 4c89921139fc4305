#include "engine/show/ShowScheduler.h"

#include "engine/clk/ClockService.h"
#include "engine/rt/SteadyClock.h"

#include <algorithm>

namespace show {

namespace {

constexpr qint64 kNsPerMs = 1'000'000;
// About eleven days: the longest a QTimer is asked to wait. A later entry is
// looked at again when it fires.
constexpr qint64 kLongestWaitMs = 1'000'000'000;

} // namespace

ShowScheduler::ShowScheduler(const clk::ClockService *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ShowScheduler::runDue);
}

ShowScheduler::~ShowScheduler()
{
    m_timer.stop();
    // Taken out first: a callback's captures may call back into the
    // scheduler while they are destroyed.
    auto pending = std::move(m_entries);
    m_entries.clear();
}

quint64 ShowScheduler::at(qint64 ns, std::function<void()> fn)
{
    const quint64 id = m_nextId++;
    m_entries.emplace(std::make_pair(ns, id), std::move(fn));
    arm();
    return id;
}

void ShowScheduler::cancel(quint64 id)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [id](const auto &entry) { return entry.first.second == id; });
    if (it != m_entries.end()) {
        // Destroyed outside the map: its captures may call back in.
        auto fn = std::move(it->second);
        m_entries.erase(it);
    }
    arm();
}

qint64 ShowScheduler::nowNs() const
{
    if (m_clockOverride)
        return m_clockOverride();
    return m_clock ? m_clock->mediaNowContinuousNs() : rt::steadyNowNs();
}

qint64 ShowScheduler::counterNs() const
{
    if (m_clockOverride)
        return m_clockOverride();
    return m_clock ? m_clock->mediaNowNs() : rt::steadyNowNs();
}

void ShowScheduler::setClockOverride(std::function<qint64()> clock)
{
    m_clockOverride = std::move(clock);
    arm();
}

void ShowScheduler::runDue()
{
    const qint64 now = nowNs();
    const quint64 limit = m_nextId;
    while (!m_entries.empty()) {
        const auto first = m_entries.begin();
        if (first->first.first > now || first->first.second >= limit)
            break;
        auto fn = std::move(first->second);
        m_entries.erase(first);
        if (fn)
            fn();
    }
    arm();
}

std::optional<int> ShowScheduler::armedMs() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    return m_timer.interval();
}

void ShowScheduler::arm()
{
    if (m_entries.empty()) {
        m_timer.stop();
        return;
    }
    const qint64 first = m_entries.begin()->first.first;
    const qint64 now = nowNs();
    qint64 ms = 0;
    if (now < first) {
        // Rounded up, so the timeout never comes before the entry's time on
        // the clock's account; an early one only re-arms.
        // Unsigned: the distance between any two times fits.
        const quint64 ahead = static_cast<quint64>(first) - static_cast<quint64>(now);
        const quint64 whole = ahead / kNsPerMs + (ahead % kNsPerMs != 0 ? 1 : 0);
        ms = static_cast<qint64>(std::min<quint64>(whole, kLongestWaitMs));
    }
    m_timer.start(static_cast<int>(ms));
}

} // namespace show
