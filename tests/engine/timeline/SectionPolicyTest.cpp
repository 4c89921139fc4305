#include "engine/timeline/SectionPolicy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace timeline {

// Readable failure output for the section tables.
void PrintTo(const Section &s, std::ostream *os)
{
    *os << "{" << s.startNs << ", " << s.endNs << ", kind " << s.kind << "}";
}

void PrintTo(const SectionDecision &d, std::ostream *os)
{
    *os << "{action " << d.action << ", target " << d.targetNs << ", section " << d.section << "}";
}

} // namespace timeline

namespace {

using timeline::CuePoint;
using timeline::Section;
using timeline::SectionDecision;
using timeline::SectionPolicy;

constexpr std::int64_t kS = 1'000'000'000;

CuePoint cueIn(std::int64_t s) { return {CuePoint::kCueIn, s * kS}; }
CuePoint cueOut(std::int64_t s) { return {CuePoint::kCueOut, s * kS}; }
CuePoint loopStart(std::int64_t s) { return {CuePoint::kLoopStart, s * kS}; }
CuePoint loopEnd(std::int64_t s) { return {CuePoint::kLoopEnd, s * kS}; }
Section plain(std::int64_t a, std::int64_t b) { return {a * kS, b * kS, Section::kPlain}; }
Section loop(std::int64_t a, std::int64_t b) { return {a * kS, b * kS, Section::kLoop}; }
Section final(std::int64_t a, std::int64_t b) { return {a * kS, b * kS, Section::kFinal}; }

struct SectionCase
{
    std::string name;
    std::vector<CuePoint> cues;
    std::int64_t durationS;
    std::vector<Section> sections;
};

class SectionTableTest : public testing::TestWithParam<SectionCase>
{
};

// Playback takes each section's start to be where the previous one ended and
// the source to finish at the last one's end, so besides the exact table
// every non-empty list must tile its range with a final section last.
TEST_P(SectionTableTest, BuildsTheSectionsAndArmsTheFirst)
{
    const SectionCase &c = GetParam();
    SectionPolicy policy;
    policy.setCues(c.cues, c.durationS * kS);

    EXPECT_EQ(policy.sections(), c.sections);
    EXPECT_EQ(policy.current(), 0);
    if (c.sections.empty()) {
        EXPECT_EQ(policy.startPositionNs(), 0);
        EXPECT_EQ(policy.endPositionNs(), 0);
        EXPECT_EQ(policy.nextBoundaryNs(), -1);
        return;
    }
    const std::vector<Section> &built = policy.sections();
    for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_LT(built[i].startNs, built[i].endNs) << "section " << i;
        if (i + 1 < built.size()) {
            EXPECT_EQ(built[i].endNs, built[i + 1].startNs) << "section " << i;
            EXPECT_NE(built[i].kind, Section::kFinal) << "section " << i;
        }
    }
    EXPECT_EQ(built.back().kind, Section::kFinal);
    EXPECT_EQ(policy.startPositionNs(), built.front().startNs);
    EXPECT_EQ(policy.endPositionNs(), built.back().endNs);
    EXPECT_EQ(policy.nextBoundaryNs(), built.front().endNs);
    EXPECT_EQ(policy.loopActive(), built.front().kind == Section::kLoop);
}

const SectionCase kSectionCases[] = {
    {"ZeroDuration", {cueIn(1)}, 0, {}},
    {"NegativeDuration", {}, -4, {}},
    {"NoCues", {}, 10, {final(0, 10)}},
    {"InvertedCueRangePlaysTheWholeFile", {cueIn(2), cueOut(1)}, 10, {final(0, 10)}},
    {"EmptyCueRangePlaysTheWholeFile", {cueIn(4), cueOut(4)}, 10, {final(0, 10)}},
    {"CuesClampToTheFile", {cueIn(-3), cueOut(30)}, 10, {final(0, 10)}},
    {"LaterCueInWins", {cueIn(1), cueIn(4), cueOut(8)}, 10, {final(4, 8)}},
    {"MarkersAreIgnored", {{CuePoint::kMarker, 5 * kS}}, 10, {final(0, 10)}},
    {"LoopInsideCueRange",
     {cueIn(1), loopStart(3), loopEnd(5), cueOut(9)},
     10,
     {plain(1, 3), loop(3, 5), final(5, 9)}},
    {"LoopReachingCueOutPlaysOnce", {loopStart(3), loopEnd(9), cueOut(9)}, 10, {plain(0, 3), final(3, 9)}},
    {"LoopAtCueIn", {cueIn(2), loopStart(2), loopEnd(4)}, 10, {loop(2, 4), final(4, 10)}},
    {"LoopStartBeforeCueInIsDropped", {cueIn(2), loopStart(1), loopEnd(4)}, 10, {final(2, 10)}},
    {"LoopEndAfterCueOutIsDropped", {loopStart(1), loopEnd(9), cueOut(8)}, 10, {final(0, 8)}},
    {"UnmatchedLoopMarksAreIgnored", {loopEnd(2), loopStart(6)}, 10, {final(0, 10)}},
    {"PairsAreSortedByStart",
     {loopStart(6), loopEnd(7), loopStart(2), loopEnd(3)},
     10,
     {plain(0, 2), loop(2, 3), plain(3, 6), loop(6, 7), final(7, 10)}},
    // Loop marks that overlap keep the earliest pair and drop any pair that
    // starts before the end of the last kept one.
    {"NestedPairKeepsTheOuterLoop",
     {loopStart(2), loopStart(3), loopEnd(5), loopEnd(8)},
     10,
     {plain(0, 2), loop(2, 8), final(8, 10)}},
    {"NestedPairSharingTheStartKeepsTheFirstPaired",
     {loopStart(2), loopStart(2), loopEnd(5), loopEnd(8)},
     10,
     {plain(0, 2), loop(2, 5), final(5, 10)}},
    {"OverlappingPairsKeepTheEarlier",
     {loopStart(2), loopEnd(6), loopStart(4), loopEnd(8)},
     10,
     {plain(0, 2), loop(2, 6), final(6, 10)}},
    {"OverlapDropsOnlyTheOverlappingPair",
     {loopStart(1), loopEnd(4), loopStart(3), loopEnd(5), loopStart(6), loopEnd(7)},
     10,
     {plain(0, 1), loop(1, 4), plain(4, 6), loop(6, 7), final(7, 10)}},
    {"TouchingPairsAreBothKept",
     {loopStart(2), loopEnd(5), loopStart(5), loopEnd(8)},
     10,
     {plain(0, 2), loop(2, 5), loop(5, 8), final(8, 10)}},
    {"EmptyLoopIsDropped", {loopStart(4), loopEnd(4)}, 10, {final(0, 10)}},
};

INSTANTIATE_TEST_SUITE_P(Cues, SectionTableTest, testing::ValuesIn(kSectionCases),
                         [](const testing::TestParamInfo<SectionCase> &info) { return info.param.name; });

// Cue-in 1 s, loop 3..5 s, cue-out 9 s: plain 1..3, loop 3..5, final 5..9.
class LoopPlaybackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        policy.setCues({cueIn(1), loopStart(3), loopEnd(5), cueOut(9)}, 10 * kS);
    }

    SectionPolicy policy;
};

TEST_F(LoopPlaybackTest, LoopLimitCountsEveryPlayOfTheLoop)
{
    struct Case
    {
        std::int32_t limit;
        int loopBacks; // before the loop moves on; -1: never moves on
    };
    const Case cases[] = {{3, 2}, {1, 0}, {2, 1}, {0, -1}, {-2, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        policy.setLoopLimit(c.limit);
        policy.setCues(policy.cues(), policy.durationNs());
        EXPECT_EQ(policy.loopLimit(), c.limit);

        // Not yet at the end of the plain lead-in: nothing happens.
        EXPECT_EQ(policy.advanceTo(2 * kS), (SectionDecision{SectionDecision::kNone, -1, 0}));
        EXPECT_EQ(policy.advanceTo(3 * kS), (SectionDecision{SectionDecision::kNextSection, -1, 1}));
        EXPECT_TRUE(policy.loopActive());
        EXPECT_EQ(policy.loopStartNs(), 3 * kS);
        EXPECT_EQ(policy.loopEndNs(), 5 * kS);

        const int rounds = c.loopBacks < 0 ? 10 : c.loopBacks;
        for (int i = 0; i < rounds; ++i) {
            ASSERT_EQ(policy.advanceTo(5 * kS),
                      (SectionDecision{SectionDecision::kLoopBack, 3 * kS, 1}))
                << "round " << i;
            EXPECT_EQ(policy.loopCount(), i + 1);
        }
        if (c.loopBacks < 0)
            continue;
        EXPECT_EQ(policy.advanceTo(5 * kS + 7), (SectionDecision{SectionDecision::kNextSection, -1, 2}));
        EXPECT_FALSE(policy.loopActive());
        EXPECT_EQ(policy.loopCount(), 0);
    }
}

TEST_F(LoopPlaybackTest, FinishesOnceAtTheCueOut)
{
    policy.armSection(2);
    EXPECT_EQ(policy.advanceTo(8 * kS), (SectionDecision{SectionDecision::kNone, -1, 2}));
    EXPECT_EQ(policy.advanceTo(9 * kS + 1), (SectionDecision{SectionDecision::kFinished, -1, 3}));
    EXPECT_EQ(policy.current(), 3);
    EXPECT_EQ(policy.nextBoundaryNs(), -1);
    EXPECT_EQ(policy.advanceTo(10 * kS), (SectionDecision{SectionDecision::kNone, -1, 3}));
    EXPECT_EQ(policy.continueToNextSection(), (SectionDecision{SectionDecision::kNone, -1, 3}));

    policy.reset();
    EXPECT_EQ(policy.current(), 0);
    EXPECT_EQ(policy.nextBoundaryNs(), 3 * kS);
}

TEST_F(LoopPlaybackTest, ContinueLeavesTheLoopForTheNextSectionStart)
{
    policy.armSection(1);
    ASSERT_EQ(policy.advanceTo(5 * kS), (SectionDecision{SectionDecision::kLoopBack, 3 * kS, 1}));
    EXPECT_EQ(policy.continueToNextSection(),
              (SectionDecision{SectionDecision::kNextSection, 5 * kS, 2}));
    EXPECT_EQ(policy.loopCount(), 0);
    EXPECT_FALSE(policy.loopActive());
    // Already on the last section: nothing to continue to.
    EXPECT_EQ(policy.continueToNextSection(), (SectionDecision{SectionDecision::kNone, -1, 2}));

    policy.armSection(7);
    EXPECT_EQ(policy.current(), 2);
}

TEST_F(LoopPlaybackTest, SeekArmsTheSectionItLandsIn)
{
    struct Case
    {
        std::int64_t posNs;
        std::int32_t index; // sectionIndexForPosition
        std::int32_t armed;
    };
    const Case cases[] = {
        {0, -1, 0},         // before the cue-in
        {1 * kS, 0, 0},     //
        {3 * kS, 1, 1},     // a section's start belongs to it
        {5 * kS - 1, 1, 1}, //
        {5 * kS, 2, 2},     //
        {9 * kS, -1, 2},    // the cue-out is past the end
        {12 * kS, -1, 2},   //
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.posNs);
        policy.armSection(0);
        EXPECT_EQ(policy.sectionIndexForPosition(c.posNs), c.index);
        policy.setCurrentSectionForPosition(c.posNs);
        EXPECT_EQ(policy.current(), c.armed);
        EXPECT_EQ(policy.loopActive(), c.armed == 1);
    }

    SectionPolicy empty;
    empty.setCurrentSectionForPosition(4 * kS);
    EXPECT_EQ(empty.current(), 0);
    EXPECT_EQ(empty.sectionIndexForPosition(0), -1);
    EXPECT_EQ(empty.advanceTo(4 * kS), (SectionDecision{SectionDecision::kNone, -1, 0}));
}

// The reported fault: a loop 2..8 s with an inner 3..5 s must not send
// playback from 8 s back to 3 s. Walking the whole source with a loop limit
// of 2 visits every kept section in order and jumps back only to the start
// of the loop being played.
TEST(SectionPolicyTest, NestedLoopsPlayForwards)
{
    SectionPolicy policy;
    policy.setLoopLimit(2);
    policy.setCues({loopStart(2), loopStart(3), loopEnd(5), loopEnd(8)}, 10 * kS);

    std::vector<std::int64_t> jumps;
    std::int64_t pos = 0;
    for (int step = 0; step < 20 && policy.nextBoundaryNs() >= 0; ++step) {
        pos = policy.nextBoundaryNs();
        const SectionDecision d = policy.advanceTo(pos);
        if (d.action == SectionDecision::kLoopBack) {
            jumps.push_back(d.targetNs);
            pos = d.targetNs;
        }
        ASSERT_NE(d.action, SectionDecision::kNone);
    }
    EXPECT_EQ(jumps, std::vector<std::int64_t>{2 * kS});
    EXPECT_EQ(pos, 10 * kS);
    EXPECT_EQ(policy.current(), 3);
}

} // namespace
