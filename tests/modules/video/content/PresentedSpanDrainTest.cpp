#include "modules/video/runtime/PresentedSpanDrain.h"

#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/CanvasContent.h"
#include "tests/modules/video/canvas/CanvasFrames.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>

namespace timeline {
inline std::ostream &operator<<(std::ostream &out, const PresentedSpan &s)
{
    return out << "media " << s.sourceStartNs << ".." << s.sourceEndNs << " shown " << s.presentedStartNs << ".."
               << s.presentedEndNs << " end " << static_cast<int>(s.end);
}
} // namespace timeline

namespace {

using timeline::PresentedSpan;
using timeline::SpanEnd;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kSecond = 1000 * kMs;
constexpr qint64 kNone = std::numeric_limits<qint64>::min();

TEST(PresentedSpanDrain, ClipsToTheWatermark)
{
    const PresentedSpan second{0, kSecond, 5 * kSecond, 6 * kSecond, SpanEnd::Finished};
    struct Case
    {
        const char *name;
        PresentedSpan span;
        qint64 watermark;
        std::optional<PresentedSpan> expected;
    };
    const Case cases[] = {
        {"a quarter already reported", second, 5'250'000'000,
         PresentedSpan{250'000'000, kSecond, 5'250'000'000, 6 * kSecond, SpanEnd::Finished}},
        {"ending at the watermark", second, 6 * kSecond, std::nullopt},
        {"ending before it", second, 7 * kSecond, std::nullopt},
        {"starting at it", second, 5 * kSecond, second},
        {"starting after it", second, 4 * kSecond, second},
        {"nothing reported yet", second, kNone, second},
        // Media running at half speed moves half as far; a third of a
        // nanosecond rounds to the nearest, halves away from zero.
        {"slow media", PresentedSpan{100, 200, 1000, 1200, SpanEnd::Stopped}, 1100,
         PresentedSpan{150, 200, 1100, 1200, SpanEnd::Stopped}},
        {"rounded", PresentedSpan{0, 10, 0, 3, SpanEnd::Stalled}, 1, PresentedSpan{3, 10, 1, 3, SpanEnd::Stalled}},
        {"half rounds up", PresentedSpan{0, 1, 0, 2, SpanEnd::Stalled}, 1, PresentedSpan{1, 1, 1, 2, SpanEnd::Stalled}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(span_drain::clipToWatermark(c.span, c.watermark), c.expected) << c.name;
}

// Overlapping spans of two queues at a hand-over are reported once, and
// the watermark never goes back.
TEST(PresentedSpanDrain, ReportsEachStretchOnce)
{
    CanvasContent::ContentQueuePair pair;
    const std::vector<PresentedSpan> first = {{0, 400, 1000, 1400, SpanEnd::Continues},
                                              {400, 600, 1400, 1600, SpanEnd::Continues}};
    EXPECT_EQ(CanvasContent::unreported(pair, first), first);
    EXPECT_EQ(pair.watermarkNs, 1600);

    const std::vector<PresentedSpan> overlapping = {{0, 500, 1000, 1500, SpanEnd::Continues},
                                                    {500, 800, 1500, 1800, SpanEnd::Stopped},
                                                    {0, 100, 1000, 1100, SpanEnd::Rewound}};
    EXPECT_EQ(CanvasContent::unreported(pair, overlapping),
              std::vector<PresentedSpan>({{600, 800, 1600, 1800, SpanEnd::Stopped}}));
    EXPECT_EQ(pair.watermarkNs, 1800);
}

// Every queue's journal is emptied; only the reporter's spans come back.
TEST(PresentedSpanDrain, DrainsEveryQueueAndKeepsTheReporters)
{
    const auto shown = [](qint64 mediaStart) {
        auto queue = std::make_shared<videoengine::SourceFrameQueue>(3);
        for (int i = 0; i < 3; ++i) {
            codec::VideoFrameRef frame = canvastest::solidFrame(16, 16, 16, 128, 128);
            frame.presentationNs = mediaStart + i * 40 * kMs;
            queue->push(std::move(frame), kSecond + i * 40 * kMs);
            queue->takeForPresentation(queue->snapshot().back().token);
        }
        queue->closePresentedSpan(SpanEnd::Stopped);
        return queue;
    };
    const span_drain::QueueTable queues = {{"b", shown(0)}, {"a", shown(kSecond)}, {"house", shown(2 * kSecond)}};

    const std::vector<PresentedSpan> house = span_drain::drainReportingQueue(queues, "house", kSecond);
    EXPECT_EQ(house, std::vector<PresentedSpan>(
                         {{2 * kSecond, 2 * kSecond + 120 * kMs, kSecond, kSecond + 120 * kMs, SpanEnd::Stopped}}));
    for (const auto &queue : queues)
        EXPECT_TRUE(queue->drainPresentedSpans(kSecond).empty()) << "drained although not reporting";

    const span_drain::QueueTable again = {{"b", shown(0)}, {"a", shown(kSecond)}};
    EXPECT_TRUE(span_drain::drainReportingQueue(again, "gone", kSecond).empty());
    EXPECT_TRUE(again.value("a")->drainPresentedSpans(kSecond).empty());

    const span_drain::QueueTable smallest = {{"b", shown(0)}, {"a", shown(kSecond)}};
    const std::vector<PresentedSpan> fromA = span_drain::drainReportingQueue(smallest, kSecond);
    ASSERT_EQ(fromA.size(), 1u);
    EXPECT_EQ(fromA.front().sourceStartNs, kSecond) << "the smallest group reports";
    EXPECT_TRUE(span_drain::drainReportingQueue(span_drain::QueueTable{}, kSecond).empty());
}

} // namespace
