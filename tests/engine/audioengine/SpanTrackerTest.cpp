#include "engine/audioengine/PlayheadMap.h"
#include "engine/audioengine/SpanTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using audioengine::PlayheadMap;
using audioengine::PlayheadRecord;
using timeline::PresentedSpan;
using timeline::SpanEnd;

constexpr std::int32_t kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;

std::int64_t framesNs(std::int64_t frames)
{
    return PlayheadMap::framesToNs(frames, kRate);
}

// A tap being consumed at the media clock's pace, sampled by the control
// thread the way the engine does it: the consumed count resolved through the
// map, plus the media-clock time of tap frame 0.
struct SpanRig
{
    PlayheadMap map{kRate};
    audioengine::SpanTracker tracker;
    std::vector<PresentedSpan> spans;
    std::int64_t consumed = 0;
    std::int64_t originNs = 10'000 * kMs;
    std::int64_t toleranceNs = 2 * kMs;

    std::int64_t clockOf(std::int64_t frame) const { return originNs + framesNs(frame); }

    void observeAt(std::int64_t nowNs)
    {
        audioengine::PlayheadSample sample = map.resolve(consumed);
        sample.originNs = originNs;
        sample.toleranceNs = toleranceNs;
        tracker.observe(sample, nowNs, spans);
    }

    // Consumes `frames` in control passes of `step` frames, each sampled when
    // its last frame is heard.
    void play(std::int64_t frames, std::int64_t step = 240)
    {
        for (std::int64_t done = 0; done < frames;) {
            const std::int64_t n = std::min(step, frames - done);
            consumed += n;
            done += n;
            observeAt(clockOf(consumed));
        }
    }

    // No consumption while the media clock runs on for `ns`.
    void hold(std::int64_t ns)
    {
        const std::int64_t from = clockOf(consumed);
        for (std::int64_t t = 5 * kMs; t <= ns; t += 5 * kMs)
            observeAt(from + t);
    }

    const PresentedSpan *firstEndingWith(SpanEnd end) const
    {
        const auto it = std::find_if(spans.begin(), spans.end(), [end](const PresentedSpan &s) { return s.end == end; });
        return it == spans.end() ? nullptr : &*it;
    }
};

void expectChained(const std::vector<PresentedSpan> &spans)
{
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_LT(spans[i].presentedStartNs, spans[i].presentedEndNs) << i;
        if (i > 0 && spans[i - 1].end == SpanEnd::Gap) {
            EXPECT_EQ(spans[i].presentedStartNs, spans[i - 1].presentedEndNs) << i;
            EXPECT_EQ(spans[i].sourceStartNs, spans[i - 1].sourceEndNs) << i;
        }
    }
}

TEST(SpanTracker, SteadyPlaybackGivesQuarterSecondSpansWithoutGaps)
{
    SpanRig rig;
    ASSERT_TRUE(rig.map.push({0, 0, 0, 0, 100}));
    rig.observeAt(rig.clockOf(0));
    rig.play(48000);
    rig.tracker.close(SpanEnd::Stopped, rig.spans);

    ASSERT_GE(rig.spans.size(), 4u);
    expectChained(rig.spans);
    for (std::size_t i = 0; i + 1 < rig.spans.size(); ++i) {
        EXPECT_EQ(rig.spans[i].end, SpanEnd::Gap) << i;
        EXPECT_GE(rig.spans[i].presentedEndNs - rig.spans[i].presentedStartNs, 250 * kMs) << i;
    }
    for (const PresentedSpan &span : rig.spans) {
        EXPECT_LE(span.presentedEndNs - span.presentedStartNs, 250 * kMs + framesNs(240));
        EXPECT_EQ(span.sourceEndNs - span.sourceStartNs, span.presentedEndNs - span.presentedStartNs);
    }
    EXPECT_EQ(rig.spans.back().end, SpanEnd::Stopped);
    EXPECT_EQ(rig.spans.front().sourceStartNs, 0);
    EXPECT_EQ(rig.spans.front().presentedStartNs, rig.clockOf(0));
    EXPECT_EQ(rig.spans.back().sourceEndNs, 1'000'000'000);
    EXPECT_EQ(rig.spans.back().presentedEndNs, rig.clockOf(48000));

    // Closing again has nothing left to report.
    rig.tracker.close(SpanEnd::Stopped, rig.spans);
    EXPECT_EQ(rig.spans.back().end, SpanEnd::Stopped);
    EXPECT_FALSE(rig.tracker.isStarted());
}

// After one second of media the tap carries a second record; how the span
// is cut depends on where that record takes the media.
struct AnchorCase
{
    const char *name;
    PlayheadRecord next;
    bool cut;
    SpanEnd end;
};

TEST(SpanTracker, AnchorChangesCutAtTheJumpOrCarryOn)
{
    const AnchorCase cases[] = {
        {"loop back to 0.5 s", {48000, 500 * kMs, 1, 1, 100}, true, SpanEnd::Looped},
        // A new pass on the same spot is a loop even when the media matches.
        {"loop of the whole second", {48000, 0, 1, 1, 100}, true, SpanEnd::Looped},
        {"section skipped to 3 s", {48000, 3000 * kMs, 2, 0, 100}, true, SpanEnd::Skipped},
        {"next section follows on", {48000, 1000 * kMs, 2, 0, 100}, false, SpanEnd::Gap},
        {"tempo change in place", {48000, 1000 * kMs, 0, 0, 150}, false, SpanEnd::Gap},
    };
    for (const AnchorCase &c : cases) {
        SCOPED_TRACE(c.name);
        SpanRig rig;
        ASSERT_TRUE(rig.map.push({0, 0, 0, 0, 100}));
        ASSERT_TRUE(rig.map.push(c.next));
        rig.observeAt(rig.clockOf(0));
        // Passes of 256 frames do not land on frame 48000.
        rig.play(72000, 256);
        rig.tracker.close(SpanEnd::Stopped, rig.spans);
        expectChained(rig.spans);

        const PresentedSpan *jump = nullptr;
        for (const PresentedSpan &span : rig.spans) {
            if (span.end == SpanEnd::Looped || span.end == SpanEnd::Skipped)
                jump = &span;
        }
        if (!c.cut) {
            EXPECT_EQ(jump, nullptr);
            continue;
        }
        ASSERT_NE(jump, nullptr);
        EXPECT_EQ(jump->end, c.end);
        // Ends where the old mapping had got to, when frame 48000 was heard.
        EXPECT_EQ(jump->sourceEndNs, 1000 * kMs);
        EXPECT_EQ(jump->presentedEndNs, rig.clockOf(48000));
        const PresentedSpan &after = *(jump + 1);
        EXPECT_EQ(after.sourceStartNs, c.next.mediaNs);
        EXPECT_EQ(after.presentedStartNs, rig.clockOf(48000));
    }
}

TEST(SpanTracker, AConsumptionGapClosesTheSpanAndResumingOpensAnother)
{
    SpanRig rig;
    ASSERT_TRUE(rig.map.push({0, 0, 0, 0, 100}));
    rig.observeAt(rig.clockOf(0));
    rig.play(24000);
    const std::int64_t stalledAt = rig.clockOf(24000);
    rig.hold(150 * kMs);

    const PresentedSpan *broken = rig.firstEndingWith(SpanEnd::Interrupted);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->sourceEndNs, 500 * kMs);
    EXPECT_EQ(broken->presentedEndNs, stalledAt);
    EXPECT_FALSE(rig.tracker.isOpen());

    // The mixer's frame 0 now lies 150 ms later on the media clock.
    rig.originNs += 150 * kMs;
    const std::size_t before = rig.spans.size();
    rig.play(4800);
    rig.tracker.close(SpanEnd::Stopped, rig.spans);
    ASSERT_EQ(rig.spans.size(), before + 1);
    EXPECT_EQ(rig.spans.back().sourceStartNs, 500 * kMs);
    EXPECT_EQ(rig.spans.back().presentedStartNs, stalledAt + 150 * kMs);
    EXPECT_EQ(rig.spans.back().sourceEndNs, 600 * kMs);
}

TEST(SpanTracker, ConsumptionThatStartsOverEndsTheSpanAsRestarted)
{
    SpanRig rig;
    ASSERT_TRUE(rig.map.push({0, 0, 0, 0, 100}));
    rig.observeAt(rig.clockOf(0));
    rig.play(24000);

    // A seek: the tap starts from frame 0 again, now carrying 2 s on.
    rig.map.reset();
    ASSERT_TRUE(rig.map.push({0, 2000 * kMs, 1, 0, 100}));
    rig.originNs = rig.clockOf(24000) + 5 * kMs;
    rig.consumed = 0;
    rig.play(4800);
    rig.tracker.close(SpanEnd::Stopped, rig.spans);

    const PresentedSpan *restarted = rig.firstEndingWith(SpanEnd::Restarted);
    ASSERT_NE(restarted, nullptr);
    EXPECT_EQ(restarted->sourceEndNs, 500 * kMs);
    EXPECT_EQ(rig.spans.back().end, SpanEnd::Stopped);
    EXPECT_EQ(rig.spans.back().sourceStartNs, 2000 * kMs);
    EXPECT_EQ(rig.spans.back().sourceEndNs, 2100 * kMs);
    EXPECT_EQ(rig.spans.back().presentedStartNs, rig.originNs);
}

TEST(SpanTracker, AnOriginThatMovesBeyondTheToleranceInterrupts)
{
    const struct
    {
        std::int64_t toleranceNs;
        std::int64_t shiftNs;
        bool interrupted;
    } cases[] = {
        {2 * kMs, 1'500'000, false},
        {2 * kMs, 3 * kMs, true},
        // The tolerance never falls below 1 ms.
        {0, 900'000, false},
        {0, 1'100'000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shiftNs);
        SpanRig rig;
        rig.toleranceNs = c.toleranceNs;
        ASSERT_TRUE(rig.map.push({0, 0, 0, 0, 100}));
        rig.observeAt(rig.clockOf(0));
        rig.play(4800);
        rig.originNs += c.shiftNs;
        rig.play(4800);
        EXPECT_EQ(rig.firstEndingWith(SpanEnd::Interrupted) != nullptr, c.interrupted);
    }
}

TEST(SpanTracker, UnusableSamplesNeverMakeSpansAndALongRunOfThemInterrupts)
{
    // No record: nothing resolves, nothing is reported.
    SpanRig silent;
    silent.play(48000);
    silent.tracker.close(SpanEnd::Stopped, silent.spans);
    EXPECT_TRUE(silent.spans.empty());

    // Origin unknown for longer than 100 ms while a span is open.
    SpanRig rig;
    ASSERT_TRUE(rig.map.push({0, 0, 0, 0, 100}));
    rig.observeAt(rig.clockOf(0));
    rig.play(4800);
    const std::int64_t lastHeard = rig.clockOf(rig.consumed);
    const std::int64_t origin = rig.originNs;
    rig.originNs = audioengine::kUnknownOriginNs;
    rig.observeAt(lastHeard + 90 * kMs);
    EXPECT_TRUE(rig.spans.empty());
    rig.observeAt(lastHeard + 110 * kMs);
    ASSERT_EQ(rig.spans.size(), 1u);
    EXPECT_EQ(rig.spans[0].end, SpanEnd::Interrupted);
    EXPECT_EQ(rig.spans[0].presentedEndNs, lastHeard);
    EXPECT_EQ(rig.spans[0].presentedStartNs, origin);
}

TEST(SpanTracker, FasterTempoCoversMoreMediaThanClockTime)
{
    SpanRig rig;
    ASSERT_TRUE(rig.map.push({0, 1000 * kMs, 0, 0, 150}));
    rig.observeAt(rig.clockOf(0));
    rig.play(48000);
    rig.tracker.close(SpanEnd::Finished, rig.spans);
    ASSERT_FALSE(rig.spans.empty());
    expectChained(rig.spans);
    EXPECT_EQ(rig.spans.front().sourceStartNs, 1000 * kMs);
    EXPECT_EQ(rig.spans.back().sourceEndNs, 2500 * kMs);
    EXPECT_EQ(rig.spans.back().presentedEndNs - rig.spans.front().presentedStartNs, 1000 * kMs);
    EXPECT_EQ(rig.spans.back().end, SpanEnd::Finished);
}

} // namespace
