#include "engine/show/LayerHiders.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using show::Claim;
using show::LayerHiders;
using show::Timing;
using transitions::LayerAnimation;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 k50Hz = 20 * kMs;

const Timing kNow{};

Timing at(qint64 ns)
{
    return {false, ns};
}

QString timingText(Timing timing)
{
    if (timing.now)
        return QStringLiteral("now");
    return timing.atNs % kMs == 0 ? QStringLiteral("@%1ms").arg(timing.atNs / kMs)
                                  : QStringLiteral("@%1ns").arg(timing.atNs);
}

ctl::OutputId out(const char *key)
{
    return ctl::OutputId::fromKey(key);
}

LayerAnimation fade(qint64 ns)
{
    LayerAnimation animation;
    animation.kind = LayerAnimation::Fade;
    animation.durationNs = ns;
    return animation;
}

// The show's side on a timeline the test sets: lanes present on 50 Hz ticks
// of their canvas (canvases listed in `periods`), everything else on none.
struct Timeline
{
    qint64 now = 0;
    std::map<QString, qint64> periods = {{QStringLiteral("c"), k50Hz}, {QStringLiteral("d"), k50Hz}};
    std::map<QString, LayerAnimation> animations; // by lane key
    QList<Claim> liveLayer;
    QSet<QString> live;
    QSet<QString> cancellable; // live claims whose release can be taken back
    QList<QString> calls;
    QList<Claim> submitted;

    qint64 periodOf(const ctl::OutputId &lane) const
    {
        const auto found = periods.find(QString::fromStdString(lane.canvasId()));
        return found == periods.end() ? 0 : found->second;
    }
    qint64 nextPresentNs(const ctl::OutputId &lane, qint64 atNs) const
    {
        const qint64 period = periodOf(lane);
        if (period < 1)
            return atNs;
        qint64 ticks = atNs / period;
        if (ticks * period < atNs)
            ++ticks;
        return ticks * period;
    }

    LayerHiders::Host host()
    {
        LayerHiders::Host h;
        h.nowNs = [this] { return now; };
        h.nextPresentNs = [this](const ctl::OutputId &lane, qint64 atNs) { return nextPresentNs(lane, atNs); };
        h.tickPeriodNs = [this](const ctl::OutputId &lane) { return periodOf(lane); };
        h.asapNs = [this](const ctl::OutputId &lane) {
            const qint64 period = periodOf(lane);
            return nextPresentNs(lane, now + (period > 0 ? period : 16'666'667));
        };
        h.layerAnimation = [this](const ctl::OutputId &lane) {
            const auto found = animations.find(QString::fromStdString(lane.toKey()));
            return found == animations.end() ? LayerAnimation{} : found->second;
        };
        h.liveLayerClaims = [this] { return liveLayer; };
        h.isLive = [this](const QString &id) { return live.contains(id); };
        h.submit = [this](const QList<Claim> &claims) {
            QStringList parts;
            for (const Claim &claim : claims)
                parts.append(claim.id + QLatin1Char(' ') + timingText(claim.timing));
            calls.append(QStringLiteral("submit ") + parts.join(QStringLiteral(", ")));
            submitted.append(claims);
        };
        h.release = [this](const QString &id, Timing timing) {
            calls.append(QStringLiteral("release ") + id + QLatin1Char(' ') + timingText(timing));
        };
        h.cancelRelease = [this](const QString &id) {
            calls.append(QStringLiteral("cancel ") + id);
            return live.contains(id) && cancellable.contains(id);
        };
        return h;
    }
};

struct World
{
    Timeline timeline;
    LayerHiders hiders{timeline.host()};
};

// A claim on canvas c that hides lanes or groups while it is on air.
Claim hiding(const char *id, QList<QString> lanes, QList<QString> groups = {}, Timing timing = kNow)
{
    Claim claim;
    claim.id = QString::fromUtf8(id);
    claim.outputs = {out("canvas:c"), out("bus:1")};
    claim.layers.hideLanes = std::move(lanes);
    claim.layers.hideGroups = std::move(groups);
    claim.timing = timing;
    return claim;
}

// A claim on canvas c that forces the overlay "logo" onto lane "logo".
Claim forcing(const char *id, qint64 leaveNs = 0)
{
    Claim claim;
    claim.id = QString::fromUtf8(id);
    claim.outputs = {out("canvas:c")};
    show::LayerShow show;
    show.lane = QStringLiteral("logo");
    show.source.kind = show::SourceSpec::Overlay;
    show.source.id = QStringLiteral("logo");
    show.source.location = QStringLiteral("overlay-logo");
    if (leaveNs > 0)
        show.source.layerOut = fade(leaveNs);
    claim.layers.shows = {show};
    return claim;
}

Claim overlay(const char *id, const char *laneKey, QList<QString> groups)
{
    Claim claim;
    claim.id = QString::fromUtf8(id);
    claim.outputs = {out(laneKey)};
    claim.source.kind = show::SourceSpec::Overlay;
    claim.source.id = claim.id;
    claim.source.groups = std::move(groups);
    return claim;
}

QList<QString> idsOf(const QList<Claim> &claims)
{
    QList<QString> ids;
    for (const Claim &claim : claims)
        ids.append(claim.id + QLatin1Char(' ') + timingText(claim.timing));
    return ids;
}

QList<QString> laneIds(const LayerHiders &hiders, const char *owner)
{
    QList<QString> ids;
    for (const LayerHiders::HiddenLane &lane : hiders.hiders().value(QString::fromUtf8(owner)).lanes)
        ids.append(lane.claimId);
    return ids;
}

using Calls = QList<QString>;

struct Step
{
    std::function<void(World &)> act;
    std::optional<Calls> calls = {}; // every submit, release and cancel
    std::function<void(World &)> check = {};
};

struct Scenario
{
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const Scenario &scenario, std::ostream *os)
{
    *os << scenario.name;
}

class HiderScenario : public testing::TestWithParam<Scenario>
{
};

TEST_P(HiderScenario, Runs)
{
    World world;
    const Scenario &scenario = GetParam();
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const Step &step = scenario.steps[i];
        world.timeline.calls.clear();
        if (step.act)
            step.act(world);
        if (step.calls) {
            EXPECT_EQ(world.timeline.calls, *step.calls);
        }
        if (step.check)
            step.check(world);
    }
}

std::string nameOf(const testing::TestParamInfo<Scenario> &info)
{
    return info.param.name;
}

const QString kScoreLane = QStringLiteral("layer:c#score");

// Steps.
std::function<void(World &)> hideFor(Claim claim)
{
    return [=](World &w) { w.hiders.hideFor(claim); };
}
std::function<void(World &)> makeLive(QList<QString> ids, bool cancellable = false)
{
    return [=](World &w) {
        for (const QString &id : ids) {
            w.timeline.live.insert(id);
            if (cancellable)
                w.timeline.cancellable.insert(id);
        }
    };
}
std::function<void(World &)> endLive(QList<QString> ids)
{
    return [=](World &w) {
        for (const QString &id : ids)
            w.timeline.live.remove(id);
    };
}
std::function<void(World &)> then(std::function<void(World &)> a, std::function<void(World &)> b)
{
    return [=](World &w) {
        a(w);
        b(w);
    };
}
std::function<void(World &)> scoreLeavesIn(qint64 ns)
{
    return [=](World &w) { w.timeline.animations[kScoreLane] = fade(ns); };
}

const Scenario kHides[] = {
    {"HideStartsOnTheLastTickBeforeTheOverlayHasLeft",
     {
         {.act = then(scoreLeavesIn(500 * kMs), hideFor(hiding("clip", {"score"}, {}, at(2005 * kMs)))),
          .calls = Calls{"submit hide:clip~1#layer:c#score @1500ms"}},
     }},
    {"HideThatWouldStartBeforeTheLaneCanPresentStartsNow",
     {
         {.act = then(scoreLeavesIn(500 * kMs), hideFor(hiding("clip", {"score"}, {}, at(400 * kMs)))),
          .calls = Calls{"submit hide:clip~1#layer:c#score now"}},
     }},
    {"HideOnTheFirstPresentableTickIsTimed",
     {
         {.act = then(scoreLeavesIn(500 * kMs), hideFor(hiding("clip", {"score"}, {}, at(530 * kMs)))),
          .calls = Calls{"submit hide:clip~1#layer:c#score @20ms"}},
     }},
    {"ExplicitHideKeepsItsOwnTiming",
     {
         {.act =
              [](World &w) {
                  w.timeline.animations[kScoreLane] = fade(500 * kMs);
                  show::LayerSet set;
                  set.hideLanes = {QStringLiteral("score"), QString(), QStringLiteral("score")};
                  w.hiders.hide(QStringLiteral("panel"), {QStringLiteral("c"), QStringLiteral("d")}, set,
                                at(2005 * kMs));
              },
          .calls = Calls{"submit hide:panel~1#layer:c#score @2005ms, hide:panel~1#layer:d#score @2005ms"},
          .check = [](World &w) { EXPECT_FALSE(w.hiders.hidesFor(QStringLiteral("panel"))); }},
     }},
    {"ResubmittingWithOneLaneFewerKeepsTheOthers",
     {
         {.act = hideFor(hiding("x", {"a", "b"})),
          .calls = Calls{"submit hide:x~1#layer:c#a now, hide:x~1#layer:c#b now"}},
         {.act = then(makeLive({"hide:x~1#layer:c#a", "hide:x~1#layer:c#b"}), hideFor(hiding("x", {"a"}))),
          .calls = Calls{"release hide:x~1#layer:c#b now"},
          .check =
              [](World &w) {
                  EXPECT_EQ(w.hiders.hiders().value("x").seq, 1u);
                  EXPECT_EQ(laneIds(w.hiders, "x"), QList<QString>{"hide:x~1#layer:c#a"});
              }},
         // Nothing left to hide: the owner has no hider any more.
         {.act = hideFor(hiding("x", {})),
          .calls = Calls{"release hide:x~1#layer:c#a now"},
          .check = [](World &w) { EXPECT_FALSE(w.hiders.hidesFor("x")); }},
     }},
    {"HidingAgainAfterTheReleaseWasAppliedTakesNewIds",
     {
         {.act = then(hideFor(hiding("x", {"a"})), makeLive({"hide:x~1#layer:c#a"}))},
         {.act = [](World &w) { w.hiders.returnLanes("x", kNow); }, .calls = Calls{"release hide:x~1#layer:c#a now"}},
         {.act = then(endLive({"hide:x~1#layer:c#a"}), hideFor(hiding("x", {"a"}))),
          .calls = Calls{"submit hide:x~2#layer:c#a now"}},
     }},
    {"HidingAgainWhileTheOldHideStillLeavesTakesNewIds",
     {
         {.act = then(hideFor(hiding("x", {"a"})), makeLive({"hide:x~1#layer:c#a"}))},
         {.act = [](World &w) { w.hiders.returnLanes("x", kNow); }},
         {.act = hideFor(hiding("x", {"a"})),
          .calls = Calls{"cancel hide:x~1#layer:c#a", "submit hide:x~2#layer:c#a now"}},
     }},
    {"HidingAgainBeforeTheReleaseAppliesKeepsTheOldHide",
     {
         {.act = then(hideFor(hiding("x", {"a"})), makeLive({"hide:x~1#layer:c#a"}, true))},
         {.act = [](World &w) { w.hiders.returnLanes("x", kNow); }},
         {.act = hideFor(hiding("x", {"a"})),
          .calls = Calls{"cancel hide:x~1#layer:c#a"},
          .check =
              [](World &w) {
                  EXPECT_EQ(w.hiders.hiders().value("x").seq, 2u);
                  EXPECT_EQ(laneIds(w.hiders, "x"), QList<QString>{"hide:x~1#layer:c#a"});
              }},
     }},
    {"ReleasedHiderWithALiveHideStaysUntilItIsGone",
     {
         {.act = then(hideFor(hiding("x", {"a"})), makeLive({"hide:x~1#layer:c#a"}))},
         {.act = [](World &w) { w.hiders.gone("x"); }, .calls = Calls{"release hide:x~1#layer:c#a now"}},
         {.act = [](World &w) { w.hiders.cover(overlay("o", "layer:c#b", {"g"}), 0); },
          .check = [](World &w) { EXPECT_TRUE(w.hiders.hidesFor("x")); }},
         {.act = then(endLive({"hide:x~1#layer:c#a"}),
                      [](World &w) { w.hiders.cover(overlay("o", "layer:c#b", {"g"}), 0); }),
          .check = [](World &w) { EXPECT_FALSE(w.hiders.hidesFor("x")); }},
     }},
};
INSTANTIATE_TEST_SUITE_P(Hides, HiderScenario, testing::ValuesIn(kHides), nameOf);

// How lanes come back as the owning claim ends; the hide itself starts at
// 1500 ms (a claim at 2005 ms hiding an overlay that leaves in 500 ms).
const Scenario kReturns[] = {
    {"GoneBeforeTheHideStartedReturnsItAtItsStart",
     {
         {.act = then(scoreLeavesIn(500 * kMs), hideFor(hiding("x", {"score"}, {}, at(2005 * kMs))))},
         {.act = [](World &w) { w.hiders.gone("x"); }, .calls = Calls{"release hide:x~1#layer:c#score @1500ms"}},
         {.act = [](World &w) { w.hiders.gone("x"); }, .calls = Calls{}},
     }},
    {"LeftWithoutATimeReturnsAtTheHidesStart",
     {
         {.act = then(scoreLeavesIn(500 * kMs), hideFor(hiding("x", {"score"}, {}, at(2005 * kMs))))},
         {.act = [](World &w) { w.hiders.left("x", 0, 200 * kMs); },
          .calls = Calls{"release hide:x~1#layer:c#score @1500ms"}},
     }},
    {"LeftAtATimeReturnsAfterItsTransition",
     {
         {.act = then(scoreLeavesIn(500 * kMs), hideFor(hiding("x", {"score"}, {}, at(2005 * kMs))))},
         {.act = [](World &w) { w.hiders.left("x", 3000 * kMs, 200 * kMs); },
          .calls = Calls{"release hide:x~1#layer:c#score @3200ms"}},
     }},
    {"WithdrawnClaimReturnsAtOnce",
     {
         {.act = then(scoreLeavesIn(500 * kMs), hideFor(hiding("x", {"score"}, {}, at(2005 * kMs))))},
         {.act =
              [](World &w) {
                  w.hiders.withdrawing("x");
                  w.hiders.left("x", 3000 * kMs, 200 * kMs);
              },
          .calls = Calls{"release hide:x~1#layer:c#score @1500ms"}},
     }},
    {"ReturnedAtATimeGoesThen",
     {
         {.act = then(scoreLeavesIn(500 * kMs), hideFor(hiding("x", {"score"}, {}, at(2005 * kMs))))},
         {.act = [](World &w) { w.hiders.returnLanes("x", at(2600 * kMs)); },
          .calls = Calls{"release hide:x~1#layer:c#score @2600ms"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(Returns, HiderScenario, testing::ValuesIn(kReturns), nameOf);

const QString kForced = QStringLiteral("show:x#layer:c#logo");

const Scenario kForcing[] = {
    {"EnteringPutsTheOverlayOnItsLane",
     {
         {.act = [](World &w) { w.hiders.showFor(forcing("x")); }, .calls = Calls{}},
         {.act = [](World &w) { w.hiders.entered("x", 100 * kMs, 20 * kMs); },
          .calls = Calls{"submit show:x#layer:c#logo @120ms"}},
         {.act = [](World &w) { w.hiders.entered("x", 300 * kMs, 0); }, .calls = Calls{}},
         {.act =
              [](World &w) {
                  w.timeline.now = 900 * kMs;
                  w.hiders.left("x", 900 * kMs, 0);
              },
          .calls = Calls{"release show:x#layer:c#logo now"},
          .check = [](World &w) { EXPECT_FALSE(w.hiders.forcesFor("x")); }},
     }},
    {"OverlayStillOnTheLaneHasItsReleaseCancelled",
     {
         {.act = then(makeLive({kForced}, true), [](World &w) { w.hiders.showFor(forcing("x")); })},
         {.act = [](World &w) { w.hiders.entered("x", 0, 0); }, .calls = Calls{"cancel show:x#layer:c#logo"}},
     }},
    {"ForcedOverlayStartsLeavingOneAnimationEarly",
     {
         {.act = then([](World &w) { w.hiders.showFor(forcing("x", 500 * kMs)); },
                      [](World &w) { w.hiders.entered("x", 100 * kMs, 0); })},
         {.act = [](World &w) { w.hiders.releasing("x", at(3010 * kMs)); },
          .calls = Calls{"release show:x#layer:c#logo @2500ms"}},
         // Leaving would begin before the lane can present, and the overlay
         // has not started yet: it goes at its own start.
         {.act = [](World &w) { w.hiders.releasing("x", at(300 * kMs)); },
          .calls = Calls{"release show:x#layer:c#logo @100ms"}},
         {.act =
              [](World &w) {
                  w.timeline.now = 1000 * kMs;
                  w.hiders.releasing("x", kNow);
              },
          .calls = Calls{"release show:x#layer:c#logo now"}},
     }},
    {"ReleaseAskedBeforeEnteringAppliesOnEntry",
     {
         {.act = [](World &w) {
              w.hiders.showFor(forcing("x"));
              w.hiders.releasing("x", at(3000 * kMs));
          }},
         {.act = [](World &w) { w.hiders.entered("x", 100 * kMs, 0); },
          .calls = Calls{"submit show:x#layer:c#logo @100ms", "release show:x#layer:c#logo @3000ms"}},
     }},
    {"ResubmittedClaimLetsItsForcedOverlaysGo",
     {
         {.act = then([](World &w) { w.hiders.showFor(forcing("x")); },
                      [](World &w) { w.hiders.entered("x", 100 * kMs, 0); })},
         {.act = [](World &w) {
              w.timeline.now = 500 * kMs;
              Claim plain = forcing("x");
              plain.layers.shows.clear();
              w.hiders.showFor(plain);
          },
          .calls = Calls{"release show:x#layer:c#logo now"},
          .check = [](World &w) { EXPECT_FALSE(w.hiders.forcesFor("x")); }},
     }},
};
INSTANTIATE_TEST_SUITE_P(Forcing, HiderScenario, testing::ValuesIn(kForcing), nameOf);

TEST(LayerHiders, HideAndShowClaimsSitAboveEveryOrdinaryClaim)
{
    World w;
    w.hiders.hideFor(hiding("clip", {"score"}));
    w.hiders.showFor(forcing("clip"));
    w.hiders.entered("clip", 100 * kMs, 0);
    ASSERT_EQ(w.timeline.submitted.size(), 2);

    const Claim &hide = w.timeline.submitted[0];
    EXPECT_EQ(hide.id, "hide:clip~1#layer:c#score");
    EXPECT_EQ(hide.owner, "show:hide");
    EXPECT_EQ(hide.outputs, QList<ctl::OutputId>{out("layer:c#score")});
    EXPECT_EQ(hide.priority, 2147483646);
    EXPECT_EQ(hide.reaction.cutOut, 1);
    EXPECT_EQ(hide.reaction.fadeOutMs, 0);
    EXPECT_EQ(hide.source.kind, show::SourceSpec::Blank);
    EXPECT_EQ(hide.source.id, hide.id);
    EXPECT_TRUE(hide.timing.now);

    const Claim &forced = w.timeline.submitted[1];
    EXPECT_EQ(forced.id, "show:clip#layer:c#logo");
    EXPECT_EQ(forced.owner, "show:show");
    EXPECT_EQ(forced.outputs, QList<ctl::OutputId>{out("layer:c#logo")});
    EXPECT_EQ(forced.priority, 2147483647);
    EXPECT_EQ(forced.reaction.cutOut, 1);
    EXPECT_EQ(forced.reaction.fadeOutMs, 0);
    EXPECT_EQ(forced.source.kind, show::SourceSpec::Overlay);
    EXPECT_EQ(forced.source.location, "overlay-logo");
    EXPECT_EQ(timingText(forced.timing), "@100ms");
}

TEST(LayerHiders, RecognisesItsOwnHideClaims)
{
    const struct
    {
        const char *id;
        bool hide;
    } cases[] = {
        {"hide:x", true}, {"hide:x~1#layer:c#a", true}, {"show:x", false},
        {"x hide:y", false}, {"Hide:x", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LayerHiders::isHideClaim(QString::fromUtf8(c.id)), c.hide) << c.id;
}

TEST(LayerHiders, HideGroupsCoverTheirOverlaysOnTheHidersCanvases)
{
    World w;
    w.timeline.liveLayer = {overlay("sb", "layer:c#score", {"scores"}), overlay("sb2", "layer:d#score", {"scores"}),
                            overlay("logo", "layer:c#logo", {"brand"})};
    w.hiders.hideFor(hiding("x", {}, {"scores"}));
    EXPECT_EQ(w.timeline.calls, Calls{"submit hide:x~1#layer:c#score now"});

    // One of the group that comes on air later on the hider's canvas is
    // hidden with it; another group, another canvas or a lane already
    // hidden is not.
    const LayerHiders::Cover covered = w.hiders.cover(overlay("t", "layer:c#ticker", {"news", "scores"}), 1000 * kMs);
    EXPECT_EQ(idsOf(covered.withClaim), QList<QString>{"hide:x~1#layer:c#ticker @1000ms"});
    EXPECT_TRUE(covered.toSubmit.isEmpty());
    EXPECT_TRUE(covered.releases.isEmpty());
    for (const Claim &other : {overlay("b", "layer:c#corner", {"brand"}), overlay("t2", "layer:d#ticker", {"scores"}),
                               overlay("t3", "layer:c#ticker", {"scores"}), overlay("n", "layer:c#x", {})}) {
        const LayerHiders::Cover none = w.hiders.cover(other, 1000 * kMs);
        EXPECT_TRUE(none.withClaim.isEmpty() && none.toSubmit.isEmpty()) << other.id.toStdString();
    }
}

TEST(LayerHiders, CoverFollowsTheHidersTimeAndRelease)
{
    World w;
    w.hiders.hideFor(hiding("x", {}, {"scores"}, at(3005 * kMs)));

    // The hider's claim is still to come: the new overlay is hidden from
    // the hide's own start.
    LayerHiders::Cover cover = w.hiders.cover(overlay("t", "layer:c#t", {"scores"}), 1000 * kMs);
    EXPECT_EQ(idsOf(cover.toSubmit), QList<QString>{"hide:x~1#layer:c#t @3000ms"});
    EXPECT_TRUE(cover.withClaim.isEmpty());

    // On air (here earlier than planned): hidden at once, with the overlay.
    w.hiders.entered("x", 2400 * kMs, 0);
    cover = w.hiders.cover(overlay("u", "layer:c#u", {"scores"}), 2500 * kMs);
    EXPECT_EQ(idsOf(cover.withClaim), QList<QString>{"hide:x~1#layer:c#u @2500ms"});
    EXPECT_TRUE(cover.toSubmit.isEmpty());

    // Being returned at 6 s: covered until then, not after.
    w.hiders.returnLanes("x", at(6000 * kMs));
    cover = w.hiders.cover(overlay("v", "layer:c#v", {"scores"}), 5000 * kMs);
    EXPECT_EQ(idsOf(cover.withClaim), QList<QString>{"hide:x~1#layer:c#v @5000ms"});
    ASSERT_EQ(cover.releases.size(), 1);
    EXPECT_EQ(cover.releases[0].first, "hide:x~1#layer:c#v");
    EXPECT_EQ(timingText(cover.releases[0].second), "@6000ms");
    cover = w.hiders.cover(overlay("z", "layer:c#z", {"scores"}), 6000 * kMs);
    EXPECT_TRUE(cover.withClaim.isEmpty() && cover.toSubmit.isEmpty());
}

} // namespace
