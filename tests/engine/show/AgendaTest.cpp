#include "engine/show/Agenda.h"

#include "engine/show/ShowScheduler.h"

#include <QSet>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using show::Agenda;
using show::Claim;
using show::Timing;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kSecond = 1000 * kMs;

ctl::OutputId out(const char *key)
{
    return ctl::OutputId::fromKey(key);
}

Timing at(qint64 ns)
{
    return {false, ns};
}

const Timing kNow{};

Claim claim(const char *id, QList<ctl::OutputId> outputs, Timing timing = kNow, const char *source = nullptr)
{
    Claim c;
    c.id = QString::fromUtf8(id);
    c.outputs = std::move(outputs);
    c.timing = timing;
    c.source.id = source ? QString::fromUtf8(source) : c.id;
    return c;
}

// Ops written as "submit:a", "release:a", "sweep:<prefix>", "wake:a".
QList<QString> describe(const QList<Agenda::Op> &ops)
{
    QList<QString> list;
    for (const Agenda::Op &op : ops) {
        if (op.sweep)
            list.append(QStringLiteral("sweep:") + op.sweepPrefix);
        else if (op.release)
            list.append(QStringLiteral("release:") + op.claimId);
        else if (op.wake)
            list.append(QStringLiteral("wake:") + op.claimId);
        else
            list.append(QStringLiteral("submit:") + op.claimId);
    }
    return list;
}

// The show's side, recording every call. Sources are ready unless listed in
// `unready` (by source id).
struct RecordingHost
{
    struct Applied
    {
        QList<QString> ops;
        Timing timing;
    };
    struct Dropped
    {
        QList<QString> ops;
        QString reason;
    };

    QSet<QString> unready;
    QList<QString> prepared; // claim ids
    QList<Applied> applied;
    QList<Dropped> dropped;
    QHash<QString, QList<ctl::OutputId>> live;
    std::function<void(const QList<Agenda::Op> &)> onApply;

    Agenda::Host host()
    {
        Agenda::Host h;
        h.prepare = [this](const Claim &c) { prepared.append(c.id); };
        h.isReady = [this](const Claim &c) { return !unready.contains(c.source.id); };
        h.apply = [this](quint64, const QList<Agenda::Op> &ops, Timing timing) {
            applied.append({describe(ops), timing});
            if (onApply)
                onApply(ops);
        };
        h.liveOutputs = [this](const QString &id) { return live.value(id); };
        h.dropped = [this](const QList<Agenda::Op> &ops, const QString &reason) {
            dropped.append({describe(ops), reason});
        };
        return h;
    }

    QList<QList<QString>> appliedOps() const
    {
        QList<QList<QString>> list;
        for (const Applied &a : applied)
            list.append(a.ops);
        return list;
    }
};

class AgendaTest : public testing::Test
{
protected:
    AgendaTest()
    {
        scheduler.setClockOverride([this] { return now; });
    }

    // Moves the clock and runs what the scheduler's timer would, including
    // the wake-ups that become due on the way.
    void advanceTo(qint64 t)
    {
        now = t;
        int passes = 0;
        do {
            scheduler.runDue();
        } while (scheduler.armedMs() == std::optional<int>(0) && ++passes < 100);
    }

    QList<QList<QString>> pendingOps() const
    {
        QList<QList<QString>> list;
        for (const auto &[key, group] : agenda.groups())
            list.append(describe(group.ops));
        return list;
    }

    qint64 now = 0;
    show::ShowScheduler scheduler{nullptr};
    RecordingHost host;
    Agenda agenda{scheduler, host.host()};
};

using Ops = QList<QList<QString>>;

TEST_F(AgendaTest, NowClaimsOfOneCallApplyTogether)
{
    agenda.submit({claim("a", {out("canvas:c")}), claim("b", {out("bus:pa")})});
    EXPECT_EQ(host.appliedOps(), (Ops{{"submit:a", "submit:b"}}));
    ASSERT_EQ(host.applied.size(), 1);
    EXPECT_TRUE(host.applied[0].timing.now);
    EXPECT_EQ(host.applied[0].timing.atNs, 0);
    EXPECT_EQ(host.prepared, (QList<QString>{"a", "b"}));
    EXPECT_TRUE(agenda.groups().empty());
}

TEST_F(AgendaTest, NowClaimsOfTwoCallsApplyInSubmitOrder)
{
    host.unready = {"a", "b"};
    agenda.submit({claim("a", {out("canvas:c")})});
    agenda.submit({claim("b", {out("canvas:d")})});
    EXPECT_EQ(pendingOps(), (Ops{{"submit:a"}, {"submit:b"}}));
    host.unready.clear();
    agenda.sourceReady();
    EXPECT_EQ(host.appliedOps(), (Ops{{"submit:a"}, {"submit:b"}}));
}

TEST_F(AgendaTest, TimedClaimsAtOneTimeShareAGroupButAWakeDoesNot)
{
    agenda.submit({claim("a", {out("canvas:c")}, at(10 * kSecond))});
    agenda.submit({claim("b", {out("canvas:d")}, at(10 * kSecond))});
    agenda.wake("w", {out("canvas:e")}, at(10 * kSecond));
    agenda.submit({claim("c", {out("canvas:f")}, at(10 * kSecond))});
    EXPECT_EQ(pendingOps(), (Ops{{"submit:a", "submit:b", "submit:c"}, {"wake:w"}}));

    advanceTo(9500 * kMs);
    EXPECT_EQ(host.appliedOps(), (Ops{{"submit:a", "submit:b", "submit:c"}, {"wake:w"}}));
    ASSERT_EQ(host.applied.size(), 2);
    EXPECT_FALSE(host.applied[0].timing.now);
    EXPECT_EQ(host.applied[0].timing.atNs, 10 * kSecond);
}

TEST_F(AgendaTest, SourcesOpenTwoSecondsAheadAndGroupsGoHalfASecondAhead)
{
    agenda.submit({claim("soon", {out("canvas:c")}, at(1 * kSecond))});
    EXPECT_EQ(host.prepared, QList<QString>{"soon"});
    EXPECT_TRUE(host.applied.isEmpty());

    agenda.submit({claim("later", {out("canvas:d")}, at(10 * kSecond))});
    EXPECT_EQ(host.prepared, QList<QString>{"soon"});
    advanceTo(500 * kMs);
    EXPECT_EQ(host.appliedOps(), Ops{{"submit:soon"}});

    advanceTo(8 * kSecond - 1);
    EXPECT_EQ(host.prepared, QList<QString>{"soon"});
    advanceTo(8 * kSecond);
    EXPECT_EQ(host.prepared, (QList<QString>{"soon", "later"}));
    advanceTo(9500 * kMs - 1);
    EXPECT_EQ(host.applied.size(), 1);
    advanceTo(9500 * kMs);
    EXPECT_EQ(host.appliedOps(), (Ops{{"submit:soon"}, {"submit:later"}}));
}

// A claim joining a group that was already prepared is prepared at once.
TEST_F(AgendaTest, LateJoinerOfAPreparedGroupIsPreparedAtOnce)
{
    host.unready = {"a", "b"};
    agenda.submit({claim("a", {out("canvas:c")}, at(10 * kSecond))});
    advanceTo(8 * kSecond);
    EXPECT_EQ(host.prepared, QList<QString>{"a"});
    now = 3 * kSecond; // earlier than 2 s ahead: only the group's being prepared counts
    agenda.submit({claim("b", {out("canvas:d")}, at(10 * kSecond))});
    EXPECT_EQ(host.prepared, (QList<QString>{"a", "a", "b"}));
}

TEST_F(AgendaTest, ResubmittingReplacesAndReportsAnotherSource)
{
    host.unready = {"s1", "s2"};
    agenda.submit({claim("a", {out("canvas:c")}, at(10 * kSecond), "s1")});
    agenda.submit({claim("a", {out("canvas:c")}, at(12 * kSecond), "s1")});
    EXPECT_TRUE(host.dropped.isEmpty());
    EXPECT_EQ(pendingOps(), Ops{{"submit:a"}});
    EXPECT_EQ(agenda.groups().begin()->first.first, 12 * kSecond);

    agenda.submit({claim("a", {out("canvas:c")}, at(12 * kSecond), "s2")});
    ASSERT_EQ(host.dropped.size(), 1);
    EXPECT_EQ(host.dropped[0].ops, QList<QString>{"submit:a"});
    EXPECT_TRUE(host.dropped[0].reason.isEmpty());
    EXPECT_EQ(pendingOps(), Ops{{"submit:a"}});
    EXPECT_EQ(agenda.groups().begin()->second.ops[0].claim.source.id, "s2");
}

// An earlier pending group on the same picture goes first; a due group that
// touches it waits.
TEST_F(AgendaTest, DueGroupWaitsBehindAnEarlierOneOnItsOutputs)
{
    const struct
    {
        const char *earlier;
        const char *later;
        bool waits;
    } cases[] = {
        {"canvas:c", "canvas:c", true},
        {"zone:c#s1", "canvas:c", true},
        {"canvas:c", "zone:c#s1", true},
        {"zone:c#s1", "zone:c#s2", false},
        {"canvas:c", "canvas:d", false},
        {"canvas:c", "bus:c", false},
        {"layer:c#l", "canvas:c", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.earlier << " then " << c.later);
        now = 0;
        RecordingHost rec;
        rec.unready = {"first"};
        Agenda local(scheduler, rec.host());
        local.submit({claim("first", {out(c.earlier)}, at(5 * kSecond))});
        local.submit({claim("second", {out(c.later)}, at(5200 * kMs))});
        now = 4800 * kMs;
        local.sourceReady();
        EXPECT_EQ(rec.appliedOps(), c.waits ? Ops{} : Ops{{"submit:second"}});

        rec.unready.clear();
        local.sourceReady();
        EXPECT_EQ(rec.appliedOps().size(), 2);
        EXPECT_EQ(rec.appliedOps().first(), c.waits ? QList<QString>{"submit:first"} : QList<QString>{"submit:second"});
    }
}

TEST_F(AgendaTest, UnreadyGroupIsSupersededOnlyAtTheLaterGroupsExactTime)
{
    host.unready = {"slow"};
    agenda.submit({claim("slow", {out("canvas:c")}, at(5 * kSecond))});
    agenda.submit({claim("next", {out("zone:c#s")}, at(5200 * kMs))});

    advanceTo(5199 * kMs);
    EXPECT_TRUE(host.dropped.isEmpty());
    EXPECT_TRUE(host.applied.isEmpty());
    EXPECT_EQ(pendingOps(), (Ops{{"submit:slow"}, {"submit:next"}}));

    advanceTo(5200 * kMs);
    ASSERT_EQ(host.dropped.size(), 1);
    EXPECT_EQ(host.dropped[0].ops, QList<QString>{"submit:slow"});
    EXPECT_EQ(host.dropped[0].reason, "superseded before ready");
    EXPECT_EQ(host.appliedOps(), Ops{{"submit:next"}});
    EXPECT_TRUE(agenda.groups().empty());
}

// Only the ops that are not ready go; the rest of the group stays.
TEST_F(AgendaTest, SupersedingKeepsTheReadyOpsOfTheGroup)
{
    host.unready = {"slow"};
    agenda.submit({claim("slow", {out("canvas:c")}, at(5 * kSecond)), claim("fine", {out("canvas:d")}, at(5 * kSecond))});
    agenda.release("gone", at(5 * kSecond));
    agenda.submit({claim("next", {out("canvas:c")})});
    // The now group sorts before the timed one, so nothing is superseded
    // before the later group comes after it in time.
    EXPECT_TRUE(host.dropped.isEmpty());

    agenda.submit({claim("late", {out("canvas:c")}, at(6 * kSecond))});
    advanceTo(6 * kSecond);
    ASSERT_EQ(host.dropped.size(), 1);
    EXPECT_EQ(host.dropped[0].ops, QList<QString>{"submit:slow"});
    EXPECT_EQ(host.appliedOps(), (Ops{{"submit:next"}, {"submit:fine", "release:gone"}, {"submit:late"}}));
}

TEST_F(AgendaTest, WithdrawAfterTheClaimsTimeIsRefused)
{
    const struct
    {
        Timing withdrawal;
        bool removed;
    } cases[] = {
        {at(12 * kSecond), false},
        {at(10 * kSecond), true},
        {at(8 * kSecond), true},
        {kNow, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.withdrawal.now ? qint64(-1) : c.withdrawal.atNs);
        agenda.submit({claim("a", {out("canvas:c")}, at(10 * kSecond))});
        EXPECT_EQ(agenda.withdraw("a", c.withdrawal), c.removed);
        EXPECT_EQ(agenda.hasPendingSubmit("a"), !c.removed);
        EXPECT_EQ(agenda.groups().empty(), c.removed);
        agenda.withdraw("a", kNow);
    }
    EXPECT_FALSE(agenda.withdraw("unknown", kNow));
}

TEST_F(AgendaTest, SecondReleaseReplacesTheFirst)
{
    host.live["a"] = {out("canvas:c")};
    host.unready = {"b"};
    agenda.submit({claim("b", {out("canvas:c")})}); // holds the releases back
    agenda.release("a", at(10 * kSecond));
    agenda.release("a", at(12 * kSecond));
    EXPECT_EQ(pendingOps(), (Ops{{"submit:b"}, {"release:a"}}));
    EXPECT_EQ(agenda.groups().rbegin()->second.atNs, 12 * kSecond);
    EXPECT_TRUE(agenda.dropRelease("a"));
    EXPECT_FALSE(agenda.dropRelease("a"));
    EXPECT_EQ(pendingOps(), Ops{{"submit:b"}});
}

// A release touches what the claim holds on air, so it waits behind an
// earlier group on those outputs.
TEST_F(AgendaTest, ReleaseWaitsBehindAGroupOnTheClaimsLiveOutputs)
{
    host.live["a"] = {out("zone:c#s")};
    host.unready = {"b"};
    agenda.submit({claim("b", {out("canvas:c")})});
    agenda.release("a", kNow);
    agenda.sweep({out("canvas:x")}, "slot_", kNow);
    EXPECT_EQ(host.appliedOps(), Ops{{"sweep:slot_"}});
    host.unready.clear();
    agenda.sourceReady();
    EXPECT_EQ(host.appliedOps(), (Ops{{"sweep:slot_"}, {"submit:b"}, {"release:a"}}));
}

TEST_F(AgendaTest, DroppedSubmitsAreNamedNotReported)
{
    host.unready = {"s1", "s2"};
    agenda.submit({claim("a", {out("canvas:c")}, at(10 * kSecond), "s1"),
                   claim("b", {out("canvas:d")}, at(10 * kSecond), "s2"),
                   claim("c", {out("canvas:e")}, at(11 * kSecond), "s1")});
    agenda.release("a", at(10 * kSecond));
    EXPECT_EQ(agenda.dropSource("s1"), (QList<QString>{"a", "c"}));
    EXPECT_EQ(agenda.dropClaims({"b", "zz"}), QList<QString>{"b"});
    EXPECT_TRUE(host.dropped.isEmpty());
    EXPECT_EQ(pendingOps(), Ops{{"release:a"}}); // releases are not submits
    EXPECT_TRUE(agenda.dropSource("s1").isEmpty());
}

// The host may submit from inside apply: the nested call only asks for one
// more pass, and apply is never entered twice.
TEST_F(AgendaTest, SubmitFromInsideApplyRunsAfterIt)
{
    int depth = 0;
    int deepest = 0;
    host.onApply = [&](const QList<Agenda::Op> &ops) {
        ++depth;
        deepest = std::max(deepest, depth);
        if (ops.first().claimId == "a")
            agenda.submit({claim("b", {out("canvas:c")})});
        --depth;
    };
    agenda.submit({claim("a", {out("canvas:c")})});
    EXPECT_EQ(host.appliedOps(), (Ops{{"submit:a"}, {"submit:b"}}));
    EXPECT_EQ(deepest, 1);
}

TEST_F(AgendaTest, ConfirmStartAndCuesKeepAGroupPending)
{
    bool cues = false;
    bool confirm = false;
    RecordingHost rec;
    Agenda::Host h = rec.host();
    h.cuesReady = [&cues](quint64, const QList<Agenda::Op> &, Timing) { return cues; };
    h.confirmStart = [&confirm](quint64, const QList<Agenda::Op> &, Timing) { return confirm; };
    Agenda local(scheduler, h);
    local.submit({claim("a", {out("canvas:c")})});
    EXPECT_TRUE(rec.applied.isEmpty());
    cues = true;
    local.sourceReady();
    EXPECT_TRUE(rec.applied.isEmpty());
    confirm = true;
    local.sourceReady();
    EXPECT_EQ(rec.appliedOps(), Ops{{"submit:a"}});
}

TEST_F(AgendaTest, DestroyedAgendaLeavesNoWakeUps)
{
    {
        RecordingHost rec;
        Agenda local(scheduler, rec.host());
        local.submit({claim("a", {out("canvas:c")}, at(10 * kSecond))});
        EXPECT_TRUE(scheduler.armedMs().has_value());
    }
    EXPECT_EQ(scheduler.armedMs(), std::nullopt);
}

TEST(OutputsOverlapTest, CanvasesOverlapTheirZonesAndNothingElseCrosses)
{
    const struct
    {
        const char *a;
        const char *b;
        bool overlap;
    } cases[] = {
        {"canvas:c", "canvas:c", true},
        {"canvas:c", "canvas:d", false},
        {"canvas:c", "zone:c#s", true},
        {"zone:c#s", "canvas:c", true},
        {"zone:c#s", "zone:c#s", true},
        {"zone:c#s", "zone:c#t", false},
        {"zone:c#s", "zone:d#s", false},
        {"bus:c", "canvas:c", false},
        {"bus:a", "bus:a", true},
        {"bus:a", "bus:b", false},
        {"layer:c#l", "layer:c#l", true},
        {"layer:c#l", "layer:c#m", false},
        {"layer:c#l", "canvas:c", false},
        {"layer:c#l", "zone:c#l", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(show::outputsOverlap(out(c.a), out(c.b)), c.overlap);
        EXPECT_EQ(show::outputsOverlap(out(c.b), out(c.a)), c.overlap);
    }
}

} // namespace
