#pragma once

#include "engine/ctl/OutputId.h"
#include "engine/show/Claim.h"
#include "engine/show/Timing.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <utility>

namespace show {

class ShowScheduler;

// Whether two show outputs overlap: a canvas overlaps itself and each of its
// zones; a zone, a layer and a bus overlap only themselves.
bool outputsOverlap(const ctl::OutputId &a, const ctl::OutputId &b);

// The show's pending work: claims waiting to go on air, releases, sweeps of
// outputs and wake-ups, grouped by the time they apply. Sources are opened
// 2 s ahead; a group is handed to the host as one unit once it is due
// (500 ms ahead), every source in it is ready and no earlier pending group
// touches its outputs or claims. A group still not ready when a later one
// takes its outputs at its exact time is dropped. What applying means
// belongs to the host.
//
// Show thread only. The host's callbacks may call back into the agenda.
class Agenda
{
public:
    // One pending operation. A submit has neither flag set; a release has
    // `release`; a sweep has `release` and `sweep`; a wake has `wake`.
    struct Op
    {
        bool release = false;
        QString claimId; // empty for a sweep
        // A submit's whole claim; for the others a default claim holding
        // only the timing and (sweeps and wakes) the outputs.
        Claim claim;
        bool sweep = false;
        // A sweep releases the winners whose claim ids begin with it (all
        // of them when empty).
        QString sweepPrefix;
        bool wake = false;

        bool isSubmit() const { return !release && !wake; }
    };

    // The ops that apply together.
    struct Group
    {
        bool now = false;
        bool wakeOnly = false; // made for one wake; nothing joins it
        qint64 atNs = 0; // ignored when `now`
        quint64 id = 0; // never reused
        QList<Op> ops; // in the order added
        bool prepared = false;
        // Scheduler wake-ups of a timed group, 0 when not armed.
        quint64 prepareWake = 0;
        quint64 dueWake = 0;
        quint64 atWake = 0;
    };

    // The show's side. `prepare`, `isReady` and `apply` are required; an
    // empty `cuesReady` or `confirmStart` counts as true, an empty
    // `liveOutputs` adds nothing and an empty `dropped` is not told.
    struct Host
    {
        std::function<void(const Claim &)> prepare; // open and cue the source ahead
        std::function<bool(const Claim &)> isReady;
        std::function<bool(quint64 groupId, const QList<Op> &, Timing)> cuesReady;
        std::function<bool(quint64 groupId, const QList<Op> &, Timing)> confirmStart;
        std::function<void(quint64 groupId, const QList<Op> &, Timing)> apply;
        // The outputs a claim holds on air now.
        std::function<QList<ctl::OutputId>(const QString &claimId)> liveOutputs;
        // Ops dropped unapplied, with the reason (empty for a re-submission
        // with another source).
        std::function<void(const QList<Op> &, const QString &reason)> dropped;
    };

    // Groups sort by their key time (a `now` group's is the time it was
    // made), then by id.
    using Key = std::pair<qint64, quint64>;
    using Groups = std::map<Key, Group>;

    Agenda(ShowScheduler &scheduler, Host host);
    ~Agenda();

    Agenda(const Agenda &) = delete;
    Agenda &operator=(const Agenda &) = delete;

    // Claims to put on air; a pending claim of the same id is replaced. The
    // `now` claims of one call share one group.
    void submit(const QList<Claim> &claims);
    // Releases the claim at the timing; an earlier pending release of it goes.
    void release(const QString &claimId, Timing timing);
    // Takes back every pending release (not sweep) of the claim.
    bool dropRelease(const QString &claimId);
    // Releases whatever wins the outputs, among claims whose ids begin with
    // the prefix.
    void sweep(const QList<ctl::OutputId> &outputs, const QString &prefix, Timing timing);
    // A wake-up of its own for one claim on its outputs.
    void wake(const QString &claimId, const QList<ctl::OutputId> &outputs, Timing timing);
    // Takes back a pending submit. Refused when a timed withdrawal comes
    // after the claim's own time: by then it is on air and must be released.
    bool withdraw(const QString &claimId, Timing timing);
    bool hasPendingSubmit(const QString &claimId) const;

    // Drop pending submits without telling the host; the claim ids removed.
    QList<QString> dropSource(const QString &sourceId);
    QList<QString> dropClaims(const QList<QString> &claimIds);
    QList<QString> dropIf(const std::function<bool(const Op &)> &predicate);

    // Something may have unblocked a group: a source became ready, outputs
    // changed, a step finished.
    void sourceReady();

    bool due(const Group &group) const;
    bool ready(const Group &group, bool withCues) const;
    // The outputs a group touches, duplicates kept.
    QList<ctl::OutputId> outputsOf(const Group &group) const;
    // The earlier group must go first: a shared claim id or output.
    bool overlaps(const Group &a, const Group &b) const;
    // b takes over what a's submits wanted: a shared claim id, or a submit of
    // each on overlapping outputs.
    bool supersedes(const Group &a, const Group &b) const;

    const Groups &groups() const { return m_groups; }

private:
    Key groupFor(Timing timing, bool joinable);
    void prepare(const Key &key);
    void tryApply();
    bool applyFirstDue();
    bool supersede();
    void erase(Groups::iterator it);
    // Removes the ops the predicate picks from every group, erasing groups
    // left empty; the removed ops in group order.
    QList<Op> removeOps(const std::function<bool(const Op &)> &pick);
    bool isReady(const Claim &claim) const;
    Timing timingOf(const Group &group) const;

    ShowScheduler &m_scheduler;
    Host m_host;
    Groups m_groups;
    quint64 m_nextGroupId = 1;
    bool m_applying = false;
    bool m_again = false;
};

} // namespace show
