#include "engine/videoengine/FieldScanChoice.h"
#include "engine/videoengine/PresentationJournal.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "tests/engine/videoengine/support/TestFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using timeline::PresentedSpan;
using timeline::SpanEnd;
using videoengine::SourceFrameQueue;
using videotest::makeFrame;

constexpr std::int64_t kMs = 1'000'000;

std::atomic<std::int64_t> g_nowNs{0};
std::int64_t fakeNow()
{
    return g_nowNs.load();
}

std::vector<std::int64_t> presentTimes(const SourceFrameQueue &queue)
{
    std::vector<std::int64_t> times;
    for (const videoengine::PendingFrame &entry : queue.snapshot())
        times.push_back(entry.presentNs / kMs);
    return times;
}

struct QueueCase
{
    const char *name;
    int depth;
    // Progressive pictures pushed at these milliseconds, in order.
    std::vector<std::int64_t> pushesMs;
    std::function<void(SourceFrameQueue &)> act;
    std::vector<std::int64_t> expectedMs; // due times left queued
    std::int32_t expectedDrops;
    std::int32_t expectedMaxDepth;
};

class QueueEdges : public ::testing::TestWithParam<QueueCase>
{
};

TEST_P(QueueEdges, HoldsBoundedPicturesByToken)
{
    const QueueCase &c = GetParam();
    g_nowNs = 0;
    SourceFrameQueue queue(c.depth, &fakeNow);
    for (const std::int64_t ms : c.pushesMs)
        queue.push(makeFrame(ms * kMs), ms * kMs);
    if (c.act)
        c.act(queue);
    EXPECT_EQ(presentTimes(queue), c.expectedMs);
    EXPECT_EQ(queue.overflowDropCount(), c.expectedDrops);
    EXPECT_EQ(queue.maxDepth(), c.expectedMaxDepth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueEdges,
    ::testing::Values(
        QueueCase{"depth_0_holds_one", 0, {0, 40}, nullptr, {40}, 1, 1},
        QueueCase{"depth_1_holds_one", 1, {0, 40}, nullptr, {40}, 1, 1},
        QueueCase{"depth_4_overflows_oldest_first", 4, {0, 40, 80, 120, 160, 200}, nullptr, {80, 120, 160, 200}, 2, 4},
        QueueCase{"empty_picture_ignored", 2, {0},
                  [](SourceFrameQueue &q) { q.push(codec::VideoFrameRef{}, 40 * kMs); }, {0}, 0, 2},
        QueueCase{"interlaced_picture_is_two_fields_one_unit", 2, {},
                  [](SourceFrameQueue &q) {
                      q.push(makeFrame(1000 * kMs, 20 * kMs), 1000 * kMs);
                      const auto entries = q.snapshot();
                      ASSERT_EQ(entries.size(), 2u);
                      EXPECT_EQ(entries[0].frameSequence, entries[1].frameSequence);
                      EXPECT_EQ(entries[0].field, 1);
                      EXPECT_EQ(entries[1].field, 2);
                      EXPECT_EQ(q.depth(), 1);
                      EXPECT_EQ(q.writableFrames(), 1);
                  },
                  {1000, 1020}, 0, 2},
        QueueCase{"taking_a_second_field_removes_both",
                  2,
                  {},
                  [](SourceFrameQueue &q) {
                      q.push(makeFrame(1000 * kMs, 20 * kMs), 1000 * kMs);
                      q.push(makeFrame(1040 * kMs, 20 * kMs), 1040 * kMs);
                      const auto entries = q.snapshot();
                      ASSERT_EQ(entries.size(), 4u);
                      const codec::VideoFrameRef second = q.takeForPresentation(entries[1].token);
                      EXPECT_FALSE(second.empty());
                      EXPECT_EQ(second.presentationNs, 1000 * kMs);
                      EXPECT_TRUE(q.takeForPresentation(entries[0].token).empty());
                      EXPECT_EQ(q.lastPresentedMediaPtsNs(), 1000 * kMs);
                  },
                  {1040, 1060}, 0, 2},
        QueueCase{"set_capacity_never_lowers", 4, {0, 40, 80, 120},
                  [](SourceFrameQueue &q) { q.setCapacity(2); }, {0, 40, 80, 120}, 0, 4},
        QueueCase{"set_capacity_raises", 2, {0, 40},
                  [](SourceFrameQueue &q) {
                      q.setCapacity(5);
                      q.push(makeFrame(80 * kMs), 80 * kMs);
                  },
                  {0, 40, 80}, 0, 5},
        QueueCase{"set_depth_keeps_the_newest_without_drops", 4, {0, 40, 80, 120},
                  [](SourceFrameQueue &q) { q.setDepth(2); }, {80, 120}, 0, 2},
        QueueCase{"taking_discards_older_entries", 4, {0, 40, 80},
                  [](SourceFrameQueue &q) {
                      const auto entries = q.snapshot();
                      EXPECT_EQ(q.takeForPresentation(entries[1].token).presentationNs, 40 * kMs);
                      EXPECT_TRUE(q.takeForPresentation(999).empty());
                  },
                  {80}, 0, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SourceFrameQueue, ReportsNotConsumingOnlyWhenFullAndUnreadFor250Ms)
{
    g_nowNs = 10'000 * kMs;
    SourceFrameQueue queue(2, &fakeNow);
    queue.push(makeFrame(0), 0);
    g_nowNs += 300 * kMs;
    EXPECT_TRUE(queue.consuming()) << "a queue with room is always read";

    queue.push(makeFrame(40 * kMs), 40 * kMs);
    EXPECT_TRUE(queue.consuming()) << "it has just filled";
    g_nowNs += 249 * kMs;
    EXPECT_TRUE(queue.consuming());
    g_nowNs += 51 * kMs;
    EXPECT_FALSE(queue.consuming());

    (void)queue.snapshot();
    EXPECT_TRUE(queue.consuming()) << "a read counts as reading";
    g_nowNs += 300 * kMs;
    EXPECT_FALSE(queue.consuming());
}

TEST(SourceFrameQueue, FlushClosesTheSpanAndForgetsTheLastPicture)
{
    SourceFrameQueue queue(4, &fakeNow);
    for (int i = 0; i < 3; ++i)
        queue.push(makeFrame(i * 40 * kMs), 1000 * kMs + i * 40 * kMs);
    for (const auto &entry : queue.snapshot())
        (void)queue.takeForPresentation(entry.token);
    EXPECT_EQ(queue.lastPresentedMediaPtsNs(), 80 * kMs);

    queue.push(makeFrame(120 * kMs), 1120 * kMs);
    queue.flush();
    EXPECT_EQ(queue.depth(), 0);
    EXPECT_EQ(queue.flushCount(), 1u);
    EXPECT_EQ(queue.lastPresentedMediaPtsNs(), -1);
    const std::vector<PresentedSpan> spans = queue.drainPresentedSpans(2000 * kMs);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], (PresentedSpan{0, 120 * kMs, 1000 * kMs, 1120 * kMs, SpanEnd::Flushed}));

    // The next take starts afresh, never compared with pictures from before.
    queue.push(makeFrame(5000 * kMs), 3000 * kMs);
    (void)queue.takeForPresentation(queue.snapshot().front().token);
    queue.push(makeFrame(5040 * kMs), 3040 * kMs);
    (void)queue.takeForPresentation(queue.snapshot().front().token);
    queue.closePresentedSpan(SpanEnd::Finished);
    const std::vector<PresentedSpan> after = queue.drainPresentedSpans(3100 * kMs);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], (PresentedSpan{5000 * kMs, 5080 * kMs, 3000 * kMs, 3080 * kMs, SpanEnd::Finished}));

    queue.noteUploadFailure();
    EXPECT_EQ(queue.uploadFailures(), 1u);
}

// A renderer running late under load: every 150 ms it takes the newest
// picture, due 300 ms before the media clock's now, while the content drains
// every 50 ms. Its spans go on while it takes and stall once it stops, and
// nothing it showed goes unreported.
TEST(SourceFrameQueue, ALateRendererKeepsItsSpansUntilItStopsTaking)
{
    SourceFrameQueue queue(3, &fakeNow);
    std::vector<PresentedSpan> spans;
    for (std::int64_t t = 0; t <= 2000; t += 50) {
        const std::int64_t mediaNowMs = 10000 + t;
        if (t % 150 == 0 && t < 1500) {
            queue.push(makeFrame(t * kMs), (mediaNowMs - 300) * kMs);
            (void)queue.takeForPresentation(queue.snapshot().back().token);
        }
        for (const PresentedSpan &span : queue.drainPresentedSpans(mediaNowMs * kMs))
            spans.push_back(span);
    }
    const std::vector<PresentedSpan> expected{
        {0, 300 * kMs, 9700 * kMs, 10000 * kMs, SpanEnd::Continues},
        {300 * kMs, 600 * kMs, 10000 * kMs, 10300 * kMs, SpanEnd::Continues},
        {600 * kMs, 900 * kMs, 10300 * kMs, 10600 * kMs, SpanEnd::Continues},
        {900 * kMs, 1200 * kMs, 10600 * kMs, 10900 * kMs, SpanEnd::Continues},
        {1200 * kMs, 1500 * kMs, 10900 * kMs, 11200 * kMs, SpanEnd::Stalled},
    };
    EXPECT_EQ(spans, expected);
}

// Takes as a renderer makes them: (sequence, media ms, present ms).
struct Take
{
    std::uint64_t sequence;
    std::int64_t mediaMs;
    std::int64_t presentMs;
};

std::vector<Take> steadyTakes(std::uint64_t firstSequence, std::int64_t mediaMs, std::int64_t presentMs, int count,
                              std::int64_t mediaStepMs = 40, std::int64_t presentStepMs = 40)
{
    std::vector<Take> takes;
    for (int i = 0; i < count; ++i)
        takes.push_back({firstSequence + static_cast<std::uint64_t>(i), mediaMs + i * mediaStepMs,
                         presentMs + i * presentStepMs});
    return takes;
}

std::vector<Take> join(std::vector<Take> a, const std::vector<Take> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct JournalCase
{
    const char *name;
    std::vector<Take> takes;
    std::int64_t drainAtMs;
    // Checks on the drained spans.
    std::function<void(const std::vector<PresentedSpan> &)> check;
};

class JournalCuts : public ::testing::TestWithParam<JournalCase>
{
};

TEST_P(JournalCuts, CutsSpansWhereThePresentationBreaks)
{
    const JournalCase &c = GetParam();
    videoengine::PresentationJournal journal;
    for (const Take &take : c.takes)
        journal.onTake(take.sequence, take.mediaMs * kMs, take.presentMs * kMs);
    c.check(journal.drain(c.drainAtMs * kMs));
}

void expectJoinedContinues(const std::vector<PresentedSpan> &spans)
{
    ASSERT_GE(spans.size(), 3u);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].end, SpanEnd::Continues);
        EXPECT_GE(spans[i].presentedEndNs - spans[i].presentedStartNs, 250 * kMs);
        if (i > 0) {
            EXPECT_EQ(spans[i].sourceStartNs, spans[i - 1].sourceEndNs);
            EXPECT_EQ(spans[i].presentedStartNs, spans[i - 1].presentedEndNs);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalCuts,
    ::testing::Values(
        JournalCase{"steady_takes_cut_every_250ms", steadyTakes(1, 0, 1000, 40), 2570, expectJoinedContinues},
        JournalCase{"loop_rewinds",
                    join(steadyTakes(1, 9800, 20000, 5), steadyTakes(6, 0, 20200, 2)), 20250,
                    [](const std::vector<PresentedSpan> &spans) {
                        ASSERT_GE(spans.size(), 1u);
                        const PresentedSpan &rewound = spans.back();
                        EXPECT_EQ(rewound.end, SpanEnd::Rewound);
                        EXPECT_EQ(rewound.sourceEndNs, 10000 * kMs);
                        EXPECT_EQ(rewound.presentedEndNs, 20200 * kMs);
                    }},
        JournalCase{"repeated_picture_beyond_the_pause_tolerance_stalls",
                    join(steadyTakes(1, 0, 1000, 3), {{4, 80, 1200}}), 1210,
                    [](const std::vector<PresentedSpan> &spans) {
                        ASSERT_EQ(spans.size(), 1u);
                        EXPECT_EQ(spans[0].end, SpanEnd::Stalled);
                        EXPECT_EQ(spans[0].sourceEndNs, 120 * kMs);
                        EXPECT_EQ(spans[0].presentedEndNs, 1120 * kMs);
                    }},
        JournalCase{"repeated_picture_within_the_tolerance_continues",
                    join(steadyTakes(1, 0, 1000, 3), {{4, 80, 1160}}), 1170,
                    [](const std::vector<PresentedSpan> &spans) { EXPECT_TRUE(spans.empty()); }},
        JournalCase{"media_jumping_ahead_skips",
                    join(steadyTakes(1, 0, 1000, 3), {{4, 2000, 1120}}), 1130,
                    [](const std::vector<PresentedSpan> &spans) {
                        ASSERT_EQ(spans.size(), 1u);
                        EXPECT_EQ(spans[0].end, SpanEnd::Skipped);
                    }},
        JournalCase{"second_field_of_the_same_picture_changes_nothing",
                    {{1, 0, 1000}, {1, 0, 1020}, {2, 40, 1040}}, 1050,
                    [](const std::vector<PresentedSpan> &spans) { EXPECT_TRUE(spans.empty()); }},
        JournalCase{"drain_150ms_after_the_last_take_stalls", steadyTakes(1, 0, 1000, 4), 1270,
                    [](const std::vector<PresentedSpan> &spans) {
                        ASSERT_EQ(spans.size(), 1u);
                        EXPECT_EQ(spans[0], (PresentedSpan{0, 160 * kMs, 1000 * kMs, 1160 * kMs, SpanEnd::Stalled}));
                    }},
        JournalCase{"drain_50ms_after_the_last_take_leaves_it_open", steadyTakes(1, 0, 1000, 4), 1170,
                    [](const std::vector<PresentedSpan> &spans) { EXPECT_TRUE(spans.empty()); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PresentationJournal, KeepsTheNewest512SpansWhenNobodyDrains)
{
    videoengine::PresentationJournal journal;
    for (int i = 0; i < 600; ++i) {
        journal.openAt(i * kMs, i * 10 * kMs);
        journal.closeAt(i * kMs + kMs, i * 10 * kMs + 5 * kMs, SpanEnd::Continues);
    }
    journal.openAt(0, 0);
    journal.closeAt(0, 0, SpanEnd::Continues); // no length: not kept
    const std::vector<PresentedSpan> spans = journal.drain(0);
    ASSERT_EQ(spans.size(), videoengine::PresentationJournal::kMaxCompleted);
    EXPECT_EQ(spans.front().sourceStartNs, 88 * kMs);
    EXPECT_EQ(spans.back().sourceStartNs, 599 * kMs);
}

struct ScanCase
{
    const char *name;
    videoengine::Deinterlace mode;
    bool interlaced;
    std::int64_t frameDurationNs;
    codec::FieldScan::Mode expectedMode;
    std::int64_t expectedFieldNs;
    bool rateUnknown;
};

class FieldScans : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(FieldScans, SplitOnlyTimedInterlacedPictures)
{
    const ScanCase &c = GetParam();
    const videoengine::FieldScanChoice choice = videoengine::resolveFieldScan(c.mode, c.interlaced, false, c.frameDurationNs);
    EXPECT_EQ(choice.scan.mode, c.expectedMode);
    EXPECT_EQ(choice.scan.fieldDurationNs, c.expectedFieldNs);
    EXPECT_EQ(choice.rateUnknown, c.rateUnknown);
    EXPECT_EQ(choice.scan.topFieldFirst, c.expectedMode == codec::FieldScan::Mode::None);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldScans,
    ::testing::Values(
        ScanCase{"weave", videoengine::Deinterlace::Weave, true, 40 * kMs, codec::FieldScan::Mode::None, 0, false},
        ScanCase{"progressive", videoengine::Deinterlace::Auto, false, 40 * kMs, codec::FieldScan::Mode::None, 0, false},
        ScanCase{"rate_unknown", videoengine::Deinterlace::Auto, true, 0, codec::FieldScan::Mode::None, 0, true},
        ScanCase{"auto", videoengine::Deinterlace::Auto, true, 40 * kMs, codec::FieldScan::Mode::Adaptive, 20 * kMs,
                 false},
        ScanCase{"bob", videoengine::Deinterlace::Bob, true, 40 * kMs, codec::FieldScan::Mode::Bob, 20 * kMs, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FieldScans, HaveNames)
{
    EXPECT_STREQ(videoengine::fieldModeName(codec::FieldScan::Mode::Bob), "bob");
    EXPECT_STREQ(videoengine::fieldModeName(codec::FieldScan::Mode::Adaptive), "adaptive");
    EXPECT_STREQ(videoengine::fieldModeName(codec::FieldScan::Mode::None), "none");
    EXPECT_STREQ(videoengine::fieldModeName(static_cast<codec::FieldScan::Mode>(7)), "none");
}

} // namespace
