#include "modules/core/playback/SpanRouter.h"

#include "tests/modules/core/playback/BusRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr qint64 kSecondNs = 1'000'000'000;

PlaybackSpan span(qint64 startMs, qint64 stopMs, qint64 inNs, qint64 outNs, qint32 endKind = 4)
{
    return PlaybackSpan{inNs, outNs, startMs, stopMs, endKind};
}

std::string row(const playbacktest::SpanRow &r)
{
    const PlaybackSpan &s = r.span;
    return r.playId.toStdString() + "@" + r.canvasId.toStdString() + " " + std::to_string(s.startMs) + "-"
           + std::to_string(s.stopMs) + " media " + std::to_string(s.mediaInNs) + "-" + std::to_string(s.mediaOutNs)
           + " end " + std::to_string(s.endKind);
}

struct RouterCase
{
    const char *name;
    std::function<void(SpanRouter &)> setup;
    const char *sourceKey;
    PlaybackSpan span;
    std::vector<std::string> relayed;
    qsizetype retiredAfter;
    bool withBus = true;
};

const QString k = QStringLiteral("k");
const QString k2 = QStringLiteral("k2");
const QString p = QStringLiteral("p");

class SpanRouterTable : public ::testing::TestWithParam<RouterCase>
{
};

TEST_P(SpanRouterTable, RelaysTheClippedSpanToEveryPlayItBelongsTo)
{
    const RouterCase &c = GetParam();
    SpanRouter router;
    c.setup(router);
    PlaybackEventBus bus;
    playbacktest::BusRecorder recorder(bus);

    router.forward(c.withBus ? &bus : nullptr, QString::fromUtf8(c.sourceKey), QStringLiteral("c1"), c.span);

    std::vector<std::string> relayed;
    for (const playbacktest::SpanRow &r : recorder.spans)
        relayed.push_back(row(r));
    EXPECT_EQ(relayed, c.relayed);
    EXPECT_EQ(router.retiredPlays().size(), c.retiredAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpanRouterTable,
    ::testing::Values(
        RouterCase{"OpenedInsideTheSpan", [](SpanRouter &r) { r.bind(k, p, 11'000); }, "k",
                   span(10'000, 12'000, 0, 2 * kSecondNs),
                   {"p@c1 11000-12000 media 1000000000-2000000000 end 4"}, 0},
        RouterCase{"OpenedAfterTheSpanEnded", [](SpanRouter &r) { r.bind(k, p, 12'000); }, "k",
                   span(10'000, 12'000, 0, 2 * kSecondNs), {}, 0},
        RouterCase{"RetiredInsideTheSpan",
                   [](SpanRouter &r) {
                       r.bind(k, p, 9'000);
                       r.unbindPlay(p, 11'500);
                   },
                   "k", span(10'000, 12'000, 0, 2 * kSecondNs),
                   {"p@c1 10000-11500 media 0-1500000000 end 6"}, 1},
        // A play that ended with its media closes no earlier than its last
        // picture; a finished span a few ms past that close is rounding, not
        // a cut. Anything else past the close is cut there.
        RouterCase{"PlayedOutFinishedSpanJustPastTheClose",
                   [](SpanRouter &r) {
                       r.bind(k, p, 9'000);
                       r.unbindPlay(p, 11'998, true);
                   },
                   "k", span(10'000, 12'000, 0, 2 * kSecondNs, 5),
                   {"p@c1 10000-12000 media 0-2000000000 end 5"}, 1},
        RouterCase{"PlayedOutFinishedSpanPastTheCloseByTheSlack",
                   [](SpanRouter &r) {
                       r.bind(k, p, 9'000);
                       r.unbindPlay(p, 12'000 - SpanRouter::kPlayedOutSlackMs, true);
                   },
                   "k", span(10'000, 12'000, 0, 2 * kSecondNs, 5),
                   {"p@c1 10000-12000 media 0-2000000000 end 5"}, 1},
        RouterCase{"PlayedOutFinishedSpanFurtherPastTheClose",
                   [](SpanRouter &r) {
                       r.bind(k, p, 9'000);
                       r.unbindPlay(p, 11'500, true);
                   },
                   "k", span(10'000, 12'000, 0, 2 * kSecondNs, 5),
                   {"p@c1 10000-11500 media 0-1500000000 end 6"}, 1},
        RouterCase{"PlayedOutSpanThatGoesOnJustPastTheClose",
                   [](SpanRouter &r) {
                       r.bind(k, p, 9'000);
                       r.unbindPlay(p, 11'998, true);
                   },
                   "k", span(10'000, 12'000, 0, 2 * kSecondNs, 4),
                   {"p@c1 10000-11998 media 0-1998000000 end 6"}, 1},
        RouterCase{"StoppedPlaysFinishedSpanJustPastTheClose",
                   [](SpanRouter &r) {
                       r.bind(k, p, 9'000);
                       r.unbindPlay(p, 11'998);
                   },
                   "k", span(10'000, 12'000, 0, 2 * kSecondNs, 5),
                   {"p@c1 10000-11998 media 0-1998000000 end 6"}, 1},
        RouterCase{"RetiredAfterTheSpanEnded",
                   [](SpanRouter &r) {
                       r.bind(k, p, 9'000);
                       r.unbindPlay(p, 13'000);
                   },
                   "k", span(10'000, 12'000, 0, 2 * kSecondNs),
                   {"p@c1 10000-12000 media 0-2000000000 end 4"}, 1},
        RouterCase{"SpanStartingTheKeepTimeAfterTheCloseKeepsTheEntry",
                   [](SpanRouter &r) {
                       r.bind(k, p, 0);
                       r.unbindPlay(p, 11'500);
                   },
                   "k", span(16'500, 17'000, 0, kSecondNs), {}, 1},
        RouterCase{"SpanStartingLaterDropsTheEntry",
                   [](SpanRouter &r) {
                       r.bind(k, p, 0);
                       r.unbindPlay(p, 11'500);
                   },
                   "k", span(16'501, 17'000, 0, kSecondNs), {}, 0},
        RouterCase{"BoundTwiceUnderOneKey",
                   [](SpanRouter &r) {
                       r.bind(k, p, 0);
                       r.bind(k, p, 500);
                   },
                   "k", span(1'000, 2'000, 0, kSecondNs), {"p@c1 1000-2000 media 0-1000000000 end 4"}, 0},
        RouterCase{"BoundUnderASecondKeyGetsItsSpans",
                   [](SpanRouter &r) {
                       r.bind(k, p, 0);
                       r.bind(k2, p, 0);
                   },
                   "k2", span(1'000, 2'000, 0, kSecondNs), {"p@c1 1000-2000 media 0-1000000000 end 4"}, 0},
        RouterCase{"UnbindingAPlayRetiresEveryBinding",
                   [](SpanRouter &r) {
                       r.bind(k, p, 0);
                       r.bind(k2, p, 0);
                       r.bind(k2, QStringLiteral("q"), 0);
                       r.unbindPlay(p, 1'500);
                   },
                   "k2", span(1'000, 2'000, 0, kSecondNs),
                   {"q@c1 1000-2000 media 0-1000000000 end 4", "p@c1 1000-1500 media 0-500000000 end 6"}, 2},
        RouterCase{"UnboundSourceReachesNoPlay",
                   [](SpanRouter &r) {
                       r.bind(k, p, 0);
                       r.bind(k, QStringLiteral("q"), 0);
                       r.unbindSource(k);
                   },
                   "k", span(1'000, 2'000, 0, kSecondNs), {}, 0},
        RouterCase{"WithoutABusNothingChanges",
                   [](SpanRouter &r) {
                       r.bind(k, p, 0);
                       r.unbindPlay(p, 1'000);
                   },
                   "k", span(100'000, 101'000, 0, kSecondNs), {}, 1, false},
        RouterCase{"StillMediaIsNotInterpolated",
                   [](SpanRouter &r) { r.bind(k, p, 1'500); }, "k", span(1'000, 2'000, 3 * kSecondNs, 3 * kSecondNs),
                   {"p@c1 1500-2000 media 3000000000-3000000000 end 4"}, 0},
        // Two hours of media clipped 100 minutes in: the product of the media
        // range in ns and the elapsed ms does not fit 64 bits.
        RouterCase{"LongSpanClippedNearItsEnd",
                   [](SpanRouter &r) {
                       r.bind(k, p, 0);
                       r.unbindPlay(p, 1'000 + 6'000'000);
                   },
                   "k", span(1'000, 1'000 + 7'200'000, 0, 7'200 * kSecondNs),
                   {"p@c1 1000-6001000 media 0-6000000000000 end 6"}, 1},
        RouterCase{"LongSpanOpenedLate", [](SpanRouter &r) { r.bind(k, p, 1'000 + 6'000'000); }, "k",
                   span(1'000, 1'000 + 7'200'000, 10 * kSecondNs, 10 * kSecondNs + 7'200 * kSecondNs),
                   {"p@c1 6001000-7201000 media 6010000000000-7210000000000 end 4"}, 0}),
    [](const ::testing::TestParamInfo<RouterCase> &info) { return std::string(info.param.name); });

TEST(SpanRouterTest, KeepsOnlyTheNewestRetiredPlays)
{
    SpanRouter router;
    for (int i = 0; i <= SpanRouter::kMaxRetired; ++i) {
        const QString play = QStringLiteral("p%1").arg(i);
        router.bind(k, play, i);
        router.unbindPlay(play, 1'000 + i);
    }
    ASSERT_EQ(router.retiredPlays().size(), SpanRouter::kMaxRetired);
    EXPECT_EQ(router.retiredPlays().first().playId, QStringLiteral("p1"));
    EXPECT_EQ(router.retiredPlays().last().playId, QStringLiteral("p256"));
}

TEST(SpanRouterTest, MediaAtRoundsTowardZeroLikeNarrowArithmetic)
{
    // Where the narrow product fits, the wide one must give the same answer,
    // also for ranges running backwards.
    const PlaybackSpan forward = span(0, 3, 0, 10);
    const PlaybackSpan backward = span(0, 3, 10, 0);
    EXPECT_EQ(mediaAtMs(forward, 1), 3);
    EXPECT_EQ(mediaAtMs(forward, 2), 6);
    EXPECT_EQ(mediaAtMs(backward, 1), 7);
    EXPECT_EQ(mediaAtMs(backward, 2), 4);
}

} // namespace
