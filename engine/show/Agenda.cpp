#include "engine/show/Agenda.h"

#include "engine/show/ShowScheduler.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <optional>

namespace show {

namespace {

constexpr qint64 kPrepareAheadNs = 2'000'000'000;
constexpr qint64 kDueAheadNs = 500'000'000;

// t - d without wrapping below the smallest time.
qint64 before(qint64 t, qint64 d)
{
    return t < std::numeric_limits<qint64>::min() + d ? std::numeric_limits<qint64>::min() : t - d;
}

bool anyOverlap(const QList<ctl::OutputId> &a, const QList<ctl::OutputId> &b)
{
    for (const ctl::OutputId &x : a) {
        for (const ctl::OutputId &y : b) {
            if (outputsOverlap(x, y))
                return true;
        }
    }
    return false;
}

bool holdsSubmit(const Agenda::Group &group, const QString &claimId)
{
    return std::any_of(group.ops.begin(), group.ops.end(),
                       [&](const Agenda::Op &op) { return op.isSubmit() && op.claimId == claimId; });
}

const QString kSuperseded = QStringLiteral("superseded before ready");

} // namespace

bool outputsOverlap(const ctl::OutputId &a, const ctl::OutputId &b)
{
    if (a.kind == ctl::OutputId::Bus || b.kind == ctl::OutputId::Bus)
        return a.kind == b.kind && a.id == b.id;
    if (a.kind == ctl::OutputId::Layer || b.kind == ctl::OutputId::Layer)
        return a.kind == b.kind && a.id == b.id;
    if (a.canvasId() != b.canvasId())
        return false;
    if (a.kind != ctl::OutputId::Zone || b.kind != ctl::OutputId::Zone)
        return true; // a whole canvas
    return a.id == b.id;
}

Agenda::Agenda(ShowScheduler &scheduler, Host host)
    : m_scheduler(scheduler)
    , m_host(std::move(host))
{
    Q_ASSERT(m_host.prepare && m_host.isReady && m_host.apply);
}

Agenda::~Agenda()
{
    for (const auto &[key, group] : m_groups) {
        for (quint64 wake : {group.prepareWake, group.dueWake, group.atWake}) {
            if (wake)
                m_scheduler.cancel(wake);
        }
    }
}

void Agenda::submit(const QList<Claim> &claims)
{
    QList<Key> touched;
    std::optional<Key> nowGroup;
    for (const Claim &claim : claims) {
        QList<Op> replaced = removeOps([&claim](const Op &op) { return op.isSubmit() && op.claimId == claim.id; });
        QList<Op> otherSource;
        for (Op &op : replaced) {
            if (op.claim.source.id != claim.source.id)
                otherSource.append(std::move(op));
        }
        if (!otherSource.isEmpty() && m_host.dropped)
            m_host.dropped(otherSource, QString());

        Key key;
        if (!claim.timing.now) {
            key = groupFor(claim.timing, true);
        } else if (nowGroup && m_groups.contains(*nowGroup)) {
            key = *nowGroup;
        } else {
            key = groupFor(claim.timing, true);
            nowGroup = key;
        }
        Op op;
        op.claimId = claim.id;
        op.claim = claim;
        m_groups.at(key).ops.append(std::move(op));
        if (!touched.contains(key))
            touched.append(key);
    }

    for (const Key &key : touched) {
        const auto it = m_groups.find(key);
        if (it == m_groups.end())
            continue;
        const Group &group = it->second;
        if (group.now || m_scheduler.nowNs() >= before(group.atNs, kPrepareAheadNs) || group.prepared)
            prepare(key);
    }
    tryApply();
}

void Agenda::release(const QString &claimId, Timing timing)
{
    dropRelease(claimId);
    const Key key = groupFor(timing, true);
    Op op;
    op.release = true;
    op.claimId = claimId;
    op.claim.timing = timing;
    m_groups.at(key).ops.append(std::move(op));
    tryApply();
}

bool Agenda::dropRelease(const QString &claimId)
{
    return !removeOps([&claimId](const Op &op) { return op.release && !op.sweep && op.claimId == claimId; })
                .isEmpty();
}

void Agenda::sweep(const QList<ctl::OutputId> &outputs, const QString &prefix, Timing timing)
{
    const Key key = groupFor(timing, true);
    Op op;
    op.release = true;
    op.sweep = true;
    op.sweepPrefix = prefix;
    op.claim.outputs = outputs;
    op.claim.timing = timing;
    m_groups.at(key).ops.append(std::move(op));
    tryApply();
}

void Agenda::wake(const QString &claimId, const QList<ctl::OutputId> &outputs, Timing timing)
{
    const Key key = groupFor(timing, false);
    Op op;
    op.wake = true;
    op.claimId = claimId;
    op.claim.outputs = outputs;
    op.claim.timing = timing;
    m_groups.at(key).ops.append(std::move(op));
    tryApply();
}

bool Agenda::withdraw(const QString &claimId, Timing timing)
{
    const auto it = std::find_if(m_groups.begin(), m_groups.end(),
                                 [&](const auto &entry) { return holdsSubmit(entry.second, claimId); });
    if (it == m_groups.end())
        return false;
    Group &group = it->second;
    if (!timing.now && !group.now && group.atNs < timing.atNs)
        return false;
    const auto op = std::find_if(group.ops.begin(), group.ops.end(),
                                 [&](const Op &o) { return o.isSubmit() && o.claimId == claimId; });
    group.ops.erase(op);
    if (group.ops.isEmpty())
        erase(it);
    tryApply();
    return true;
}

bool Agenda::hasPendingSubmit(const QString &claimId) const
{
    return std::any_of(m_groups.begin(), m_groups.end(),
                       [&](const auto &entry) { return holdsSubmit(entry.second, claimId); });
}

QList<QString> Agenda::dropSource(const QString &sourceId)
{
    return dropIf([&sourceId](const Op &op) { return op.claim.source.id == sourceId; });
}

QList<QString> Agenda::dropClaims(const QList<QString> &claimIds)
{
    return dropIf([&claimIds](const Op &op) { return claimIds.contains(op.claimId); });
}

QList<QString> Agenda::dropIf(const std::function<bool(const Op &)> &predicate)
{
    const QList<Op> removed = removeOps([&predicate](const Op &op) { return op.isSubmit() && predicate(op); });
    QList<QString> ids;
    ids.reserve(removed.size());
    for (const Op &op : removed)
        ids.append(op.claimId);
    if (!ids.isEmpty())
        tryApply();
    return ids;
}

void Agenda::sourceReady()
{
    tryApply();
}

bool Agenda::due(const Group &group) const
{
    return group.now || m_scheduler.nowNs() >= before(group.atNs, kDueAheadNs);
}

bool Agenda::ready(const Group &group, bool withCues) const
{
    for (const Op &op : group.ops) {
        if (op.isSubmit() && !isReady(op.claim))
            return false;
    }
    if (withCues && m_host.cuesReady)
        return m_host.cuesReady(group.id, group.ops, timingOf(group));
    return true;
}

QList<ctl::OutputId> Agenda::outputsOf(const Group &group) const
{
    QList<ctl::OutputId> outputs;
    for (const Op &op : group.ops) {
        if (!op.release || op.sweep) {
            outputs.append(op.claim.outputs);
            continue;
        }
        // A release touches what the claim holds on air and what any
        // pending submit of it would take.
        if (m_host.liveOutputs)
            outputs.append(m_host.liveOutputs(op.claimId));
        for (const auto &[key, other] : m_groups) {
            for (const Op &pending : other.ops) {
                if (pending.isSubmit() && pending.claimId == op.claimId)
                    outputs.append(pending.claim.outputs);
            }
        }
    }
    return outputs;
}

bool Agenda::overlaps(const Group &a, const Group &b) const
{
    for (const Op &x : a.ops) {
        if (x.claimId.isEmpty())
            continue;
        for (const Op &y : b.ops) {
            if (x.claimId == y.claimId)
                return true;
        }
    }
    return anyOverlap(outputsOf(a), outputsOf(b));
}

bool Agenda::supersedes(const Group &a, const Group &b) const
{
    for (const Op &x : a.ops) {
        if (!x.isSubmit())
            continue;
        for (const Op &y : b.ops) {
            if (y.wake || y.sweep)
                continue;
            if (x.claimId == y.claimId)
                return true;
            // A release of b counts only through its claim id.
            if (y.isSubmit() && anyOverlap(x.claim.outputs, y.claim.outputs))
                return true;
        }
    }
    return false;
}

Agenda::Key Agenda::groupFor(Timing timing, bool joinable)
{
    if (joinable && !timing.now) {
        for (auto it = m_groups.lower_bound({timing.atNs, 0}); it != m_groups.end() && it->first.first == timing.atNs;
             ++it) {
            if (!it->second.now && !it->second.wakeOnly)
                return it->first;
        }
    }
    const Key key{timing.now ? m_scheduler.nowNs() : timing.atNs, m_nextGroupId++};
    Group &group = m_groups[key];
    group.now = timing.now;
    group.wakeOnly = !joinable;
    group.atNs = timing.atNs;
    group.id = key.second;
    if (timing.now)
        return key;

    // Wake-ups whose time has passed are not armed: the submit itself looks
    // at the group.
    const qint64 t = m_scheduler.nowNs();
    const qint64 prepareAt = before(timing.atNs, kPrepareAheadNs);
    const qint64 dueAt = before(timing.atNs, kDueAheadNs);
    if (t < prepareAt) {
        group.prepareWake = m_scheduler.at(prepareAt, [this, key] {
            prepare(key);
            tryApply();
        });
    }
    if (t < dueAt)
        group.dueWake = m_scheduler.at(dueAt, [this] { tryApply(); });
    if (t < timing.atNs)
        group.atWake = m_scheduler.at(timing.atNs, [this] { tryApply(); });
    return key;
}

void Agenda::prepare(const Key &key)
{
    auto it = m_groups.find(key);
    if (it == m_groups.end())
        return;
    it->second.prepared = true;
    it->second.prepareWake = 0; // it fired, or need not
    const QList<Op> ops = it->second.ops;
    for (const Op &op : ops) {
        if (!op.isSubmit())
            continue;
        // The host may change the agenda from inside prepare.
        it = m_groups.find(key);
        if (it == m_groups.end())
            return;
        if (holdsSubmit(it->second, op.claimId) && m_host.prepare)
            m_host.prepare(op.claim);
    }
}

void Agenda::tryApply()
{
    if (m_applying) {
        m_again = true;
        return;
    }
    m_applying = true;
    do {
        m_again = false;
        while (supersede()) {
        }
        while (applyFirstDue()) {
        }
    } while (m_again);
    m_applying = false;
}

// One walk from the first group: applies the first group that may go and
// reports whether it did, so the walk starts over.
bool Agenda::applyFirstDue()
{
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        const Group &group = it->second;
        if (!due(group))
            continue;
        const bool blocked = std::any_of(m_groups.begin(), it,
                                         [&](const auto &earlier) { return overlaps(earlier.second, group); });
        if (blocked || !ready(group, false))
            continue;

        const Key key = it->first;
        const quint64 id = group.id;
        const Timing timing = timingOf(group);
        if (m_host.cuesReady && !m_host.cuesReady(id, group.ops, timing)) {
            // The host may have changed the agenda; carry on from this
            // group, or start over if it went.
            it = m_groups.find(key);
            if (it == m_groups.end())
                return true;
            continue;
        }
        it = m_groups.find(key);
        if (it == m_groups.end())
            return true;
        const QList<Op> ops = it->second.ops;
        if (m_host.confirmStart && !m_host.confirmStart(id, ops, timing)) {
            it = m_groups.find(key);
            if (it == m_groups.end())
                return true;
            continue;
        }
        it = m_groups.find(key);
        if (it == m_groups.end())
            return true;
        erase(it);
        if (m_host.apply)
            m_host.apply(id, ops, timing);
        return true;
    }
    return false;
}

bool Agenda::supersede()
{
    const qint64 t = m_scheduler.nowNs();
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        Group &group = it->second;
        const bool unready = std::any_of(group.ops.begin(), group.ops.end(),
                                         [this](const Op &op) { return op.isSubmit() && !isReady(op.claim); });
        if (!unready)
            continue;
        for (auto later = std::next(it); later != m_groups.end(); ++later) {
            const Group &other = later->second;
            // Fully due: the later group's exact time, not its margin.
            if (other.wakeOnly || !(other.now || t >= other.atNs) || !supersedes(group, other))
                continue;
            QList<Op> removed;
            QList<Op> kept;
            for (Op &op : group.ops) {
                if (op.isSubmit() && !isReady(op.claim))
                    removed.append(std::move(op));
                else
                    kept.append(std::move(op));
            }
            group.ops = std::move(kept);
            if (group.ops.isEmpty())
                erase(it);
            if (m_host.dropped)
                m_host.dropped(removed, kSuperseded);
            return true;
        }
    }
    return false;
}

void Agenda::erase(Groups::iterator it)
{
    for (quint64 wake : {it->second.prepareWake, it->second.dueWake, it->second.atWake}) {
        if (wake)
            m_scheduler.cancel(wake);
    }
    m_groups.erase(it);
}

QList<Agenda::Op> Agenda::removeOps(const std::function<bool(const Op &)> &pick)
{
    QList<Op> removed;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        QList<Op> &ops = it->second.ops;
        for (auto op = ops.begin(); op != ops.end();) {
            if (pick(*op)) {
                removed.append(std::move(*op));
                op = ops.erase(op);
            } else {
                ++op;
            }
        }
        if (ops.isEmpty()) {
            const auto next = std::next(it);
            erase(it);
            it = next;
        } else {
            ++it;
        }
    }
    return removed;
}

bool Agenda::isReady(const Claim &claim) const
{
    return !m_host.isReady || m_host.isReady(claim);
}

Timing Agenda::timingOf(const Group &group) const
{
    return {group.now, group.now ? 0 : group.atNs};
}

} // namespace show
