#include "engine/show/ClockBook.h"

#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <optional>

namespace show {
namespace {

constexpr qint64 kForever = std::numeric_limits<qint64>::max();

// a - b without wrapping: the distance is only ever reported and added.
qint64 distance(qint64 a, qint64 b)
{
    qint64 result = 0;
    return __builtin_sub_overflow(a, b, &result) ? kForever : result;
}

qint64 advanced(ClockDirection direction, qint64 valueNs, qint64 elapsedNs)
{
    if (direction == ClockDirection::CountDown)
        return std::max<qint64>(valueNs - elapsedNs, 0);
    return valueNs + elapsedNs;
}

template <typename T>
void dropFrom(std::vector<T> &items, qint64 atNs)
{
    items.erase(std::remove_if(items.begin(), items.end(), [atNs](const T &item) { return item.atNs >= atNs; }),
                items.end());
}

// Advances every present, effectively running clock by the elapsed time.
void advanceAll(QHash<QString, ClockBook::State> &states, qint64 elapsedNs)
{
    for (ClockBook::State &state : states) {
        if (state.present && state.effective)
            state.valueNs = advanced(state.direction, state.valueNs, elapsedNs);
    }
}

// Whether a clock runs once its reference chain is counted in; memoised for
// one step. A clock met again during its own evaluation counts as stopped,
// so a cycle never runs.
bool effectiveOf(const QString &name, const QHash<QString, ClockBook::State> &states, QHash<QString, bool> &memo,
                 QSet<QString> &inProgress)
{
    const auto known = memo.constFind(name);
    if (known != memo.cend())
        return *known;
    const auto state = states.constFind(name);
    if (inProgress.contains(name) || state == states.cend())
        return false;
    bool effective = state->present && state->running;
    if (effective && !state->reference.isEmpty()) {
        inProgress.insert(name);
        effective = effectiveOf(state->reference, states, memo, inProgress);
        inProgress.remove(name);
    }
    memo.insert(name, effective);
    return effective;
}

// Adds what the clock shows from t on, unless the last segment already
// shows it.
void record(std::vector<ClockSegment> &segments, ClockDirection direction, const ClockSegment &next)
{
    if (!segments.empty()) {
        ClockSegment &last = segments.back();
        const qint64 reached =
            last.running ? advanced(direction, last.valueNs, distance(next.atNs, last.atNs)) : last.valueNs;
        if (last.running == next.running && reached == next.valueNs)
            return;
        if (last.atNs == next.atNs) {
            last.running = next.running;
            last.valueNs = next.valueNs;
            return;
        }
    }
    segments.push_back(next);
}

} // namespace

bool ClockBook::closesACycle(const QString &name, const QString &reference) const
{
    QSet<QString> visited;
    QString current = reference;
    while (true) {
        if (current.isEmpty() || visited.contains(current))
            return false;
        if (current == name)
            return true;
        visited.insert(current);
        const auto entry = m_entries.constFind(current);
        if (entry == m_entries.cend() || entry->eras.empty())
            return false;
        current = entry->eras.back().reference;
    }
}

bool ClockBook::define(const QString &name, const ClockSpec &spec, qint64 valueNs, bool running, qint64 atNs)
{
    if (closesACycle(name, spec.reference)) {
        qWarning("show: clock %s refused: its reference %s closes a cycle", qUtf8Printable(name),
                 qUtf8Printable(spec.reference));
        return false;
    }
    Entry &entry = m_entries[name];
    dropFrom(entry.eras, atNs);
    dropFrom(entry.planned, atNs);
    entry.eras.push_back({atNs, spec.direction, spec.reference, std::max<qint64>(valueNs, 0), running, false});
    materialise();
    return true;
}

bool ClockBook::set(const QString &name, const ClockChange &change, qint64 atNs)
{
    const auto found = m_entries.find(name);
    if (found == m_entries.end() || found->eras.empty() || found->eras.back().removed)
        return false;
    Entry &entry = *found;
    Planned planned{atNs, ++m_changeSeq, change};

    if (atNs < m_startNs && entry.eras.front().atNs == m_startNs) {
        // Its history before the start was compacted away: the change can
        // only apply at the start, with the time it missed made up.
        const qint64 missedNs = distance(m_startNs, atNs);
        qWarning("show: clock %s change %lld ns before the book's start applies at it", qUtf8Printable(name),
                 static_cast<long long>(missedNs));
        const Era &first = entry.eras.front();
        if (change.value && change.running.value_or(first.running)) {
            const qint64 v = std::max<qint64>(0, *change.value + change.adjustNs);
            planned.change.value = first.direction == ClockDirection::CountDown
                                       ? std::max<qint64>(0, v - missedNs)
                                       : (missedNs > kForever - v ? kForever : v + missedNs);
            planned.change.adjustNs = 0;
        }
        planned.atNs = m_startNs;
        const auto before = std::find_if(entry.planned.begin(), entry.planned.end(),
                                         [this](const Planned &p) { return p.atNs >= m_startNs; });
        entry.planned.insert(before, planned);
    } else {
        const auto after = std::find_if(entry.planned.begin(), entry.planned.end(),
                                        [atNs](const Planned &p) { return p.atNs > atNs; });
        entry.planned.insert(after, planned);
    }
    materialise();
    return true;
}

bool ClockBook::remove(const QString &name, qint64 atNs)
{
    const auto found = m_entries.find(name);
    if (found == m_entries.end() || found->eras.empty() || found->eras.back().removed)
        return false;
    dropFrom(found->eras, atNs);
    dropFrom(found->planned, atNs);
    if (found->eras.empty())
        m_entries.erase(found);
    else
        found->eras.push_back({atNs, ClockDirection::CountUp, QString(), 0, false, true});
    materialise();
    return true;
}

bool ClockBook::contains(const QString &name) const
{
    const auto entry = m_entries.constFind(name);
    return entry != m_entries.cend() && !entry->eras.empty() && !entry->eras.back().removed;
}

QHash<QString, ClockBook::State> ClockBook::run(qint64 untilNs, QHash<QString, OverlayClock> *out) const
{
    QHash<QString, State> states;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        states.insert(it.key(), State{});
        if (out)
            out->insert(it.key(), OverlayClock{});
    }

    std::optional<qint64> prev;
    QSet<QString> turned;
    while (true) {
        std::optional<qint64> next;
        const auto consider = [&next](qint64 t) { next = next ? std::min(*next, t) : t; };
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            const Entry &entry = it.value();
            const State &state = states[it.key()];
            if (state.eraIndex < entry.eras.size())
                consider(entry.eras[state.eraIndex].atNs);
            if (!state.present)
                continue;
            if (state.plannedIndex < entry.planned.size())
                consider(std::max(entry.planned[state.plannedIndex].atNs, entry.eras.front().atNs));
            if (prev && state.effective && state.direction == ClockDirection::CountDown && state.valueNs > 0)
                consider(*prev > kForever - state.valueNs ? kForever : *prev + state.valueNs);
        }
        if (!next || *next > untilNs)
            break;
        const qint64 t = *next;
        if (prev)
            advanceAll(states, distance(t, *prev));

        turned.clear();
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            const Entry &entry = it.value();
            State &state = states[it.key()];
            while (state.eraIndex < entry.eras.size() && entry.eras[state.eraIndex].atNs <= t) {
                const Era &era = entry.eras[state.eraIndex++];
                if (state.present && !era.removed && era.direction != state.direction)
                    turned.insert(it.key());
                state.present = !era.removed;
                state.running = era.running;
                state.valueNs = era.valueNs;
                state.direction = era.direction;
                state.reference = era.reference;
            }
            const bool applies = state.present;
            // Before its first era a clock's changes wait; once removed they
            // are dropped unapplied.
            if (!applies && state.eraIndex == 0)
                continue;
            while (state.plannedIndex < entry.planned.size() && entry.planned[state.plannedIndex].atNs <= t) {
                const ClockChange &change = entry.planned[state.plannedIndex++].change;
                if (!applies)
                    continue;
                if (change.running)
                    state.running = *change.running;
                state.valueNs = std::max<qint64>(0, change.value.value_or(state.valueNs) + change.adjustNs);
            }
            if (applies && state.direction == ClockDirection::CountDown && state.valueNs == 0)
                state.running = false; // a count-down stops at zero
        }

        QHash<QString, bool> memo;
        QSet<QString> inProgress;
        for (auto it = states.begin(); it != states.end(); ++it)
            it->effective = effectiveOf(it.key(), states, memo, inProgress);

        if (out) {
            for (auto it = states.cbegin(); it != states.cend(); ++it) {
                if (!it->present)
                    continue;
                std::vector<ClockSegment> &segments = (*out)[it.key()].segments;
                if (turned.contains(it.key()))
                    segments.clear();
                record(segments, it->direction, {t, it->effective, it->valueNs});
            }
        }
        prev = t;
    }
    if (untilNs != kForever && prev)
        advanceAll(states, distance(untilNs, *prev));
    return states;
}

void ClockBook::materialise()
{
    m_resolved.clear();
    run(kForever, &m_resolved);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->eras.empty())
            continue;
        const Era &latest = it->eras.back();
        if (latest.removed)
            m_resolved.remove(it.key());
        else
            m_resolved[it.key()].direction = latest.direction;
    }
}

void ClockBook::compact(qint64 atNs)
{
    const QHash<QString, State> states = run(atNs, nullptr);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const State &state = states[it.key()];
        Entry &entry = it.value();
        if (state.eraIndex == 0) {
            ++it;
            continue;
        }
        const auto consumedEras = static_cast<std::ptrdiff_t>(state.eraIndex);
        if (state.eraIndex == entry.eras.size() && !state.present) {
            it = m_entries.erase(it);
            continue;
        }
        const Era folded{atNs, state.direction, state.reference, state.valueNs, state.running, !state.present};
        entry.eras.erase(entry.eras.begin(), entry.eras.begin() + consumedEras);
        entry.eras.insert(entry.eras.begin(), folded);
        entry.planned.erase(entry.planned.begin(),
                            entry.planned.begin() + static_cast<std::ptrdiff_t>(state.plannedIndex));
        ++it;
    }
    m_startNs = std::max(m_startNs, atNs);
    materialise();
}

} // namespace show
