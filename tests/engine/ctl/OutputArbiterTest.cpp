#include "engine/ctl/OutputArbiter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using ctl::Claim;
using ctl::ClaimTransition;
using ctl::Outcome;
using ctl::OutputArbiter;
using ctl::OutputId;
using ctl::ReactionPolicy;
using transitions::TransitionSpec;

using Keys = std::set<std::string>;
using KeysByClaim = std::map<std::string, Keys>;

// A claim in a few words; outputs are written as keys ("canvas:c", "bus:A").
struct C
{
    std::string id;
    std::vector<std::string> keys = {};
    int priority = 0;
    int busMode = 0;
    ReactionPolicy::OnRevoke onRevoke = ReactionPolicy::Hold;
    std::int64_t startNs = 0;
};

Claim make(const C &c)
{
    Claim claim;
    claim.id = c.id;
    claim.owner = "owner";
    claim.content = "content-" + c.id;
    for (const std::string &key : c.keys)
        claim.outputs.push_back(OutputId::fromKey(key));
    claim.priority = c.priority;
    claim.reaction.busMode = c.busMode;
    claim.reaction.onRevoke = c.onRevoke;
    claim.startNs = c.startNs;
    return claim;
}

// Entries merged per claim: a withdrawal may add a second entry for an id.
KeysByClaim keysOf(const std::vector<ClaimTransition> &entries)
{
    KeysByClaim keys;
    for (const ClaimTransition &entry : entries) {
        for (const OutputId &output : entry.outputs)
            keys[entry.claimId].insert(output.toKey());
    }
    return keys;
}

Keys asSet(const std::vector<std::string> &ids)
{
    return {ids.begin(), ids.end()};
}

Keys heldIds(const OutputArbiter &arbiter)
{
    Keys ids;
    for (const auto &[id, claim] : arbiter.claims())
        ids.insert(id);
    return ids;
}

// One batch and what must hold after it. Outcomes are compared whole: a
// claim that gains or loses more than listed fails the step.
struct Step
{
    std::vector<C> submit = {};
    std::vector<std::string> release = {};
    std::int64_t nowNs = 0;
    KeysByClaim granted = {};
    KeysByClaim revoked = {};
    std::map<std::string, Keys> live = {}; // output key: liveOn as a set
    std::map<std::string, std::string> winner = {}; // output key: winnerOn
    std::optional<Keys> held = {};
};

struct Case
{
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

constexpr int kTopOrdinary = 2147483645;
constexpr int kHideBand = 2147483646;

const Case kCases[] = {
    {"EqualPrioritiesLatestSubmissionWins",
     {
         {.submit = {{"a", {"canvas:c"}}}, .granted = {{"a", {"canvas:c"}}}},
         {.submit = {{"b", {"canvas:c"}}},
          .granted = {{"b", {"canvas:c"}}},
          .revoked = {{"a", {"canvas:c"}}},
          .winner = {{"canvas:c", "b"}}},
         // Submitting the older claim again makes it the newest.
         {.submit = {{"a", {"canvas:c"}}},
          .granted = {{"a", {"canvas:c"}}},
          .revoked = {{"b", {"canvas:c"}}},
          .winner = {{"canvas:c", "a"}},
          .held = Keys{"a", "b"}},
     }},
    {"HigherPriorityWinsWhateverTheOrder",
     {
         {.submit = {{"hi", {"canvas:c"}, 5}, {"lo", {"canvas:c"}, 4}},
          .granted = {{"hi", {"canvas:c"}}},
          .winner = {{"canvas:c", "hi"}}},
     }},
    {"NegativePriorityWinsAFreeOutput",
     {
         {.submit = {{"a", {"canvas:c"}, -5}}, .granted = {{"a", {"canvas:c"}}}, .winner = {{"canvas:c", "a"}}},
     }},
    {"ExclusiveBusClaimLosingOneBusSoundsOnNone",
     {
         {.submit = {{"x", {"bus:A", "bus:B"}, 10}, {"m", {"bus:A"}, 0, 1}},
          .granted = {{"x", {"bus:A", "bus:B"}}, {"m", {"bus:A"}}},
          .live = {{"bus:A", {"x", "m"}}, {"bus:B", {"x"}}}},
         {.submit = {{"y", {"bus:B"}, 20}},
          .granted = {{"y", {"bus:B"}}},
          .revoked = {{"x", {"bus:A", "bus:B"}}},
          .live = {{"bus:A", {"m"}}, {"bus:B", {"y"}}}},
         // It comes back on both once the stronger claim goes.
         {.release = {"y"},
          .granted = {{"x", {"bus:A", "bus:B"}}},
          .revoked = {{"y", {"bus:B"}}},
          .live = {{"bus:A", {"x", "m"}}, {"bus:B", {"x"}}}},
     }},
    {"MixingClaimSoundsBesideTheExclusiveWinner",
     {
         {.submit = {{"e", {"bus:A"}, 0}, {"m", {"bus:A"}, 50, 1}},
          .granted = {{"e", {"bus:A"}}, {"m", {"bus:A"}}},
          .live = {{"bus:A", {"e", "m"}}},
          .winner = {{"bus:A", "e"}}},
     }},
    {"MixingClaimsAloneHaveNoWinner",
     {
         {.submit = {{"m1", {"bus:A"}, 0, 1}, {"m2", {"bus:A"}, 0, 1}},
          .granted = {{"m1", {"bus:A"}}, {"m2", {"bus:A"}}},
          .live = {{"bus:A", {"m1", "m2"}}},
          .winner = {{"bus:A", ""}}},
     }},
    {"BusMode2NeverSoundsOnABusButWinsACanvas",
     {
         {.submit = {{"n", {"bus:A", "canvas:c"}, 0, 2}},
          .granted = {{"n", {"canvas:c"}}},
          .live = {{"bus:A", {}}, {"canvas:c", {"n"}}},
          .winner = {{"bus:A", ""}, {"canvas:c", "n"}}},
     }},
    {"HideBandBeatsTheStrongestOrdinaryClaim",
     {
         {.submit = {{"o", {"layer:c#l"}, kTopOrdinary}}, .granted = {{"o", {"layer:c#l"}}}},
         {.submit = {{"h", {"layer:c#l"}, kHideBand}},
          .granted = {{"h", {"layer:c#l"}}},
          .revoked = {{"o", {"layer:c#l"}}}},
         {.submit = {{"o", {"layer:c#l"}, kTopOrdinary}}, .winner = {{"layer:c#l", "h"}}},
     }},
    {"StoppingClaimBeatenEverywhereIsWithdrawnAtOnce",
     {
         {.submit = {{"s", {"canvas:c", "bus:A"}, 10}}, .granted = {{"s", {"canvas:c", "bus:A"}}}},
         {.submit = {{"h", {"canvas:c", "bus:A"}, 1, 0, ReactionPolicy::Stop}}, .held = Keys{"s"}},
         // It does not come back when the stronger claim goes.
         {.release = {"s"},
          .revoked = {{"s", {"canvas:c", "bus:A"}}},
          .live = {{"canvas:c", {}}, {"bus:A", {}}},
          .held = Keys{}},
     }},
    {"StoppingClaimLiveSomewhereStaysHeld",
     {
         {.submit = {{"s", {"canvas:c"}, 10}}, .granted = {{"s", {"canvas:c"}}}},
         {.submit = {{"h", {"canvas:c", "canvas:d"}, 1, 0, ReactionPolicy::Stop}},
          .granted = {{"h", {"canvas:d"}}},
          .held = Keys{"s", "h"}},
         // Beaten on its last output it goes, in the same batch.
         {.submit = {{"t", {"canvas:d"}, 10}},
          .granted = {{"t", {"canvas:d"}}},
          .revoked = {{"h", {"canvas:d"}}},
          .held = Keys{"s", "t"}},
     }},
    {"HoldingClaimIsGrantedWhenTheStrongerGoes",
     {
         {.submit = {{"s", {"canvas:c"}, 10}}, .granted = {{"s", {"canvas:c"}}}},
         {.submit = {{"h", {"canvas:c"}, 1}}, .held = Keys{"s", "h"}},
         {.release = {"s"},
          .granted = {{"h", {"canvas:c"}}},
          .revoked = {{"s", {"canvas:c"}}},
          .winner = {{"canvas:c", "h"}}},
     }},
    {"LaterStartTakesNoNewOutputBeforeItComes",
     {
         // Granted in its own batch although its start is still ahead.
         {.submit = {{"s", {"canvas:c2"}, 10}, {"f", {"canvas:c1", "canvas:c2"}, 0, 0, ReactionPolicy::Hold, 5000}},
          .nowNs = 1000,
          .granted = {{"s", {"canvas:c2"}}, {"f", {"canvas:c1"}}}},
         // Freed before f's start: f keeps c1 but does not take c2 yet.
         {.release = {"s"},
          .nowNs = 2000,
          .revoked = {{"s", {"canvas:c2"}}},
          .live = {{"canvas:c1", {"f"}}, {"canvas:c2", {}}},
          .winner = {{"canvas:c2", ""}}},
         {.nowNs = 6000, .granted = {{"f", {"canvas:c2"}}}},
     }},
    {"WithoutATimeEveryClaimContends",
     {
         {.submit = {{"s", {"canvas:c2"}, 10}, {"f", {"canvas:c1", "canvas:c2"}, 0, 0, ReactionPolicy::Hold, 5000}},
          .nowNs = 1000,
          .granted = {{"s", {"canvas:c2"}}, {"f", {"canvas:c1"}}}},
         {.release = {"s"}, .nowNs = 0, .granted = {{"f", {"canvas:c2"}}}, .revoked = {{"s", {"canvas:c2"}}}},
     }},
    {"ReleaseAndResubmitInOneBatchKeepsTheNewClaim",
     {
         {.submit = {{"a", {"canvas:c1"}}}, .granted = {{"a", {"canvas:c1"}}}},
         {.submit = {{"a", {"canvas:c2"}}},
          .release = {"a"},
          .granted = {{"a", {"canvas:c2"}}},
          .revoked = {{"a", {"canvas:c1"}}},
          .live = {{"canvas:c1", {}}, {"canvas:c2", {"a"}}},
          .held = Keys{"a"}},
     }},
    {"ClaimWithoutOutputsIsReleased",
     {
         {.submit = {{"a", {"canvas:c"}}}, .granted = {{"a", {"canvas:c"}}}},
         {.submit = {{"a", {}}}, .revoked = {{"a", {"canvas:c"}}}, .held = Keys{}},
     }},
    {"ReleasingAnUnknownIdChangesNothing",
     {
         {.submit = {{"a", {"canvas:c"}}}, .granted = {{"a", {"canvas:c"}}}},
         {.release = {"zz"}, .winner = {{"canvas:c", "a"}}, .held = Keys{"a"}},
     }},
};

class ArbiterBatchTest : public testing::TestWithParam<Case>
{
};

TEST_P(ArbiterBatchTest, BatchesGrantRevokeAndLeaveTheRightClaimsLive)
{
    OutputArbiter arbiter;
    int number = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "batch " << ++number);
        std::vector<Claim> claims;
        for (const C &c : step.submit)
            claims.push_back(make(c));
        const Outcome outcome = arbiter.apply(claims, step.release, step.nowNs);

        EXPECT_EQ(keysOf(outcome.granted), step.granted);
        EXPECT_EQ(keysOf(outcome.revoked), step.revoked);
        for (const auto &[key, ids] : step.live)
            EXPECT_EQ(asSet(arbiter.liveOn(OutputId::fromKey(key))), ids) << key;
        for (const auto &[key, id] : step.winner)
            EXPECT_EQ(arbiter.winnerOn(OutputId::fromKey(key)), id) << key;
        if (step.held) {
            EXPECT_EQ(heldIds(arbiter), *step.held);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ArbiterBatchTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// What a released claim leaves with, and a claim going live enters with.
struct ReleaseCase
{
    const char *name;
    int cutOut;
    int fadeOutMs;
    std::optional<TransitionSpec> explicitTransition;
    std::optional<TransitionSpec> video;
    int audioFadeMs;
};

TransitionSpec spec(TransitionSpec::Type type, std::int64_t durationNs)
{
    TransitionSpec s;
    s.type = type;
    s.durationNs = durationNs;
    return s;
}

const TransitionSpec kWipe = [] {
    TransitionSpec s = spec(TransitionSpec::Wipe, 300'000'000);
    s.direction = TransitionSpec::TopToBottom;
    s.softness = 0.2;
    return s;
}();

const ReleaseCase kReleases[] = {
    {"FadeOutDipsAndFadesTheSound", 0, 500, {}, spec(TransitionSpec::Dip, 500'000'000), 500},
    {"CutOutCutsPictureAndSound", 1, 500, {}, {}, 0},
    {"ExplicitTransitionReplacesTheDip", 0, 500, kWipe, kWipe, 500},
    {"ExplicitTransitionAppliesToACutOutToo", 1, 500, kWipe, kWipe, 0},
    {"NoFadeIsACut", 0, 0, {}, {}, 0},
    // The audio output reads a negative fade as its own default.
    {"DefaultFadeOutIsPassedOn", 0, -1, {}, {}, -1},
    {"LongFadeDoesNotOverflow", 0, 5000, {}, spec(TransitionSpec::Dip, 5'000'000'000), 5000},
};

class ArbiterReleaseTest : public testing::TestWithParam<ReleaseCase>
{
};

TEST_P(ArbiterReleaseTest, RevokedEntryCarriesTheReleaseTransition)
{
    const ReleaseCase &c = GetParam();
    Claim claim = make({"a", {"canvas:c", "bus:A"}});
    claim.reaction.cutOut = c.cutOut;
    claim.reaction.fadeOutMs = c.fadeOutMs;
    claim.reaction.transition = c.explicitTransition;
    claim.layerOut.kind = transitions::LayerAnimation::Slide;
    claim.layerOut.durationNs = 250'000'000;

    OutputArbiter arbiter;
    arbiter.apply({claim}, {}, 0);
    const Outcome outcome = arbiter.apply({}, {"a"}, 0);
    ASSERT_EQ(outcome.revoked.size(), 1u);
    const ClaimTransition &entry = outcome.revoked[0];
    EXPECT_EQ(entry.content, "content-a");
    EXPECT_FALSE(entry.stillLive);
    EXPECT_EQ(entry.transition.video, c.video);
    EXPECT_EQ(entry.transition.audioFadeMs, c.audioFadeMs);
    EXPECT_EQ(entry.transition.audioAtNs, 0);
    EXPECT_EQ(entry.transition.layerOut, claim.layerOut);
    EXPECT_EQ(entry.transition.layerIn, transitions::LayerAnimation{});
    EXPECT_EQ(entry.transition.tag, 0u);
    EXPECT_EQ(entry.transition.retire, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ArbiterReleaseTest, testing::ValuesIn(kReleases),
                         [](const testing::TestParamInfo<ReleaseCase> &info) { return std::string(info.param.name); });

TEST(ArbiterTransitionTest, GoingLiveUsesTheFadeInOrTheExplicitTransition)
{
    const struct
    {
        int fadeInMs;
        std::optional<TransitionSpec> explicitTransition;
        std::optional<TransitionSpec> video;
        int audioFadeMs;
    } cases[] = {
        {5000, {}, spec(TransitionSpec::Dip, 5'000'000'000), 5000},
        {1, {}, spec(TransitionSpec::Dip, 1'000'000), 1},
        {0, {}, {}, 0},
        {-20, {}, {}, 0},
        {400, kWipe, kWipe, 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fadeInMs);
        Claim claim = make({"a", {"canvas:c"}});
        claim.reaction.fadeInMs = c.fadeInMs;
        claim.reaction.transition = c.explicitTransition;
        claim.layerIn.kind = transitions::LayerAnimation::Fade;
        claim.layerIn.durationNs = 1'000'000;

        OutputArbiter arbiter;
        const Outcome outcome = arbiter.apply({claim}, {}, 0);
        ASSERT_EQ(outcome.granted.size(), 1u);
        const ctl::Transition &t = outcome.granted[0].transition;
        EXPECT_EQ(t.video, c.video);
        EXPECT_EQ(t.audioFadeMs, c.audioFadeMs);
        EXPECT_EQ(t.layerIn, claim.layerIn);
        EXPECT_EQ(t.layerOut, transitions::LayerAnimation{});
        EXPECT_EQ(outcome.granted[0].content, "content-a");
    }
}

TEST(ArbiterOutcomeTest, BeatenOnOneOutputTheClaimIsStillLiveElsewhere)
{
    OutputArbiter arbiter;
    arbiter.apply({make({"a", {"canvas:c", "canvas:d"}})}, {}, 0);
    const Outcome outcome = arbiter.apply({make({"b", {"canvas:d"}, 9})}, {}, 0);
    ASSERT_EQ(outcome.revoked.size(), 1u);
    EXPECT_EQ(outcome.revoked[0].claimId, "a");
    EXPECT_EQ(outcome.revoked[0].content, "content-a");
    EXPECT_TRUE(outcome.revoked[0].stillLive);
    EXPECT_TRUE(outcome.revoked[0].orphaned.empty());
}

// The ledger previews a batch on a copy; its own arbiter must not move.
TEST(ArbiterOutcomeTest, CopyDecidesIndependently)
{
    OutputArbiter arbiter;
    arbiter.apply({make({"a", {"canvas:c", "bus:A"}})}, {}, 0);
    OutputArbiter preview = arbiter;
    const Outcome previewed = preview.apply({make({"b", {"canvas:c", "bus:A"}, 5})}, {"a"}, 0);
    EXPECT_EQ(preview.winnerOn(OutputId::fromKey("canvas:c")), "b");
    EXPECT_EQ(arbiter.winnerOn(OutputId::fromKey("canvas:c")), "a");
    EXPECT_EQ(heldIds(arbiter), Keys{"a"});

    const Outcome applied = arbiter.apply({make({"b", {"canvas:c", "bus:A"}, 5})}, {"a"}, 0);
    EXPECT_EQ(keysOf(applied.granted), keysOf(previewed.granted));
    EXPECT_EQ(keysOf(applied.revoked), keysOf(previewed.revoked));
}

TEST(ArbiterRemapTest, MovedClaimLeavesItsOldCanvasAndTakesTheNew)
{
    OutputArbiter arbiter;
    arbiter.apply({make({"a", {"canvas:A"}})}, {}, 1000);
    const Outcome outcome =
        arbiter.remapOutputs([](const std::string &) { return std::vector<OutputId>{OutputId::fromKey("canvas:B")}; });

    ASSERT_EQ(outcome.revoked.size(), 1u);
    const ClaimTransition &left = outcome.revoked[0];
    EXPECT_EQ(left.claimId, "a");
    EXPECT_EQ(left.outputs, std::vector<OutputId>{OutputId::fromKey("canvas:A")});
    EXPECT_EQ(left.orphaned, std::vector<OutputId>{OutputId::fromKey("canvas:A")});
    // It moved rather than went: still live on an output it lists.
    EXPECT_TRUE(left.stillLive);
    EXPECT_EQ(left.content, "content-a");
    EXPECT_EQ(keysOf(outcome.granted), (KeysByClaim{{"a", {"canvas:B"}}}));
    EXPECT_EQ(arbiter.nowNs(), 0);
    EXPECT_EQ(arbiter.winnerOn(OutputId::fromKey("canvas:A")), "");
}

TEST(ArbiterRemapTest, ClaimRemappedToNothingIsReleasedWithItsContent)
{
    OutputArbiter arbiter;
    Claim claim = make({"a", {"canvas:A"}});
    claim.reaction.fadeOutMs = 200;
    arbiter.apply({claim, make({"b", {"canvas:K"}})}, {}, 0);
    const Outcome outcome = arbiter.remapOutputs([](const std::string &id) {
        return id == "a" ? std::vector<OutputId>{} : std::vector<OutputId>{OutputId::fromKey("canvas:K")};
    });

    EXPECT_TRUE(outcome.granted.empty());
    ASSERT_EQ(outcome.revoked.size(), 1u);
    const ClaimTransition &left = outcome.revoked[0];
    EXPECT_EQ(left.claimId, "a");
    EXPECT_EQ(left.content, "content-a");
    EXPECT_EQ(left.transition.video, spec(TransitionSpec::Dip, 200'000'000));
    EXPECT_EQ(left.transition.audioFadeMs, 200);
    EXPECT_FALSE(left.stillLive);
    EXPECT_EQ(heldIds(arbiter), Keys{"b"});
}

TEST(ArbiterRemapTest, EmptyFunctionChangesNothing)
{
    OutputArbiter arbiter;
    arbiter.apply({make({"a", {"canvas:A"}})}, {}, 1000);
    const Outcome outcome = arbiter.remapOutputs({});
    EXPECT_TRUE(outcome.granted.empty());
    EXPECT_TRUE(outcome.revoked.empty());
    EXPECT_EQ(arbiter.nowNs(), 1000);
    EXPECT_EQ(arbiter.winnerOn(OutputId::fromKey("canvas:A")), "a");
}

// Remapping keeps each claim's place in the submission order: the newer of
// two equal claims still wins on the output they now share.
TEST(ArbiterRemapTest, RemapKeepsTheSubmissionOrder)
{
    OutputArbiter arbiter;
    arbiter.apply({make({"new", {"canvas:B"}})}, {}, 0);
    arbiter.apply({make({"newer", {"canvas:A"}})}, {}, 0);
    arbiter.remapOutputs([](const std::string &) { return std::vector<OutputId>{OutputId::fromKey("canvas:A")}; });
    EXPECT_EQ(arbiter.winnerOn(OutputId::fromKey("canvas:A")), "newer");
}

} // namespace
