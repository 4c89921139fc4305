#pragma once

#include "engine/show/ClockChange.h"
#include "engine/show/ClockSpec.h"
#include "engine/show/OverlayClock.h"

#include <QHash>
#include <QString>

#include <limits>
#include <vector>

namespace show {

// The show's named clocks: per clock the history of its definitions (eras)
// and the changes planned for it, resolved by simulating every clock through
// time into one OverlayClock each. A clock with a reference runs only while
// that clock runs; a reference that would close a cycle is refused.
//
// Show thread only; not locked.
class ClockBook
{
public:
    // One definition, or a removal, of a clock from `atNs` on.
    struct Era
    {
        qint64 atNs = 0;
        ClockDirection direction = ClockDirection::CountUp;
        QString reference;
        qint64 valueNs = 0; // never negative
        bool running = false;
        bool removed = false; // direction up, no reference, 0, stopped
    };

    struct Planned
    {
        qint64 atNs = 0;
        quint64 seq = 0; // the book's change counter when it was planned
        ClockChange change;
    };

    struct Entry
    {
        std::vector<Era> eras; // ascending atNs
        std::vector<Planned> planned; // ascending atNs, equal times in planning order
    };

    // A clock during resolution.
    struct State
    {
        bool present = false; // defined and not removed
        bool running = false; // its own flag
        bool effective = false; // running once its reference is counted in
        qint64 valueNs = 0;
        quint64 eraIndex = 0; // eras consumed
        quint64 plannedIndex = 0; // planned changes consumed
        ClockDirection direction = ClockDirection::CountUp;
        QString reference;
    };

    // (Re)defines the clock from atNs on, dropping what was planned from
    // then on. False, with the book unchanged, when the reference closes a
    // cycle.
    bool define(const QString &name, const ClockSpec &spec, qint64 valueNs, bool running, qint64 atNs);
    // Plans a change; false for an unknown or removed clock. A change dated
    // before the book's start applies at the start.
    bool set(const QString &name, const ClockChange &change, qint64 atNs);
    // Removes the clock from atNs on; false for an unknown or removed clock.
    bool remove(const QString &name, qint64 atNs);
    bool contains(const QString &name) const;

    // The resolved clocks; valid until the next change.
    const QHash<QString, OverlayClock> &clocks() const { return m_resolved; }

    // Folds the history up to atNs into one era per clock; values from atNs
    // on stay as they were.
    void compact(qint64 atNs);

    // Resolves the book up to untilNs; with `out`, writes every clock's
    // segments there.
    QHash<QString, State> run(qint64 untilNs, QHash<QString, OverlayClock> *out) const;

    // Up to where history has been compacted; the smallest qint64 before the
    // first compaction.
    qint64 startNs() const { return m_startNs; }
    const QHash<QString, Entry> &entries() const { return m_entries; }

private:
    bool closesACycle(const QString &name, const QString &reference) const;
    void materialise();

    QHash<QString, Entry> m_entries;
    QHash<QString, OverlayClock> m_resolved;
    quint64 m_changeSeq = 0;
    qint64 m_startNs = std::numeric_limits<qint64>::min();
};

} // namespace show
