#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace clk {
class ClockService;
}

namespace show {

// Runs callbacks at media-clock times on the thread that owns it: the show's
// single source of timed wake-ups and of the current media time. Callbacks
// run in time order, those due at the same time in the order they were
// scheduled, and never before the clock has reached their time.
class ShowScheduler : public QObject
{
    Q_OBJECT
public:
    // Without a clock service the scheduler runs on the steady monotonic
    // clock, the media clock's own fallback reference.
    explicit ShowScheduler(const clk::ClockService *clock, QObject *parent = nullptr);
    ~ShowScheduler() override;

    // Schedules fn at media time ns; a passed time runs at the next timeout.
    // The id is never 0 and never handed out twice.
    quint64 at(qint64 ns, std::function<void()> fn);
    // Removes the entry unrun; an unknown or finished id changes nothing.
    void cancel(quint64 id);

    // The media clock's continuous time, on which every decision is taken.
    qint64 nowNs() const;
    // The media clock's own counter.
    qint64 counterNs() const;

    // Replaces the clock as the source of the current time (tests, and cores
    // that keep their own time); an empty function restores the clock.
    void setClockOverride(std::function<qint64()> clock);

    // What the timer's timeout does: runs the entries due now, then re-arms.
    // Entries added while it runs wait for the next timeout.
    void runDue();

    // The armed timer's delay in milliseconds; nothing while it is stopped.
    std::optional<int> armedMs() const;

private:
    void arm();

    const clk::ClockService *m_clock;
    std::function<qint64()> m_clockOverride;
    std::map<std::pair<qint64, quint64>, std::function<void()>> m_entries;
    quint64 m_nextId = 1;
    // A child, so that moving the scheduler to another thread moves the timer
    // with it.
    QTimer m_timer;
};

} // namespace show
