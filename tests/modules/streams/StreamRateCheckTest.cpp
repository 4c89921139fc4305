// A live input's feed rate against the canvases' presentation cadences: no
// warning where one rate is a whole multiple of the other, else the
// operator's text saying how often a frame is repeated or dropped.

#include "modules/streams/runtime/StreamRateCheck.h"

#include <gtest/gtest.h>

namespace {

using videoengine::Deinterlace;

engine::LiveInputStats stats(std::int64_t periodNs, bool interlaced = false)
{
    engine::LiveInputStats s;
    s.source.periodNs = periodNs;
    s.source.interlaced = interlaced;
    return s;
}

CanvasCadence cadence(std::int64_t num, std::int64_t den = 1, bool enabled = true)
{
    return {enabled, num, den};
}

TEST(StreamRateCheck, WarningTextFollowsFeedAgainstWall)
{
    const struct
    {
        double feed;
        CanvasCadence wall;
        const char *text;
    } cases[] = {
        {25, cadence(50), ""},
        {50, cadence(25), ""},
        {25, cadence(25), ""},
        {25, cadence(60), "Feed 25.00 Hz · wall 60.00 Hz — repeats a frame every 2 frames"},
        {50, cadence(60), "Feed 50.00 Hz · wall 60.00 Hz — repeats a frame every 6 frames"},
        {30, cadence(25), "Feed 30.00 Hz · wall 25.00 Hz — drops a frame every 6 frames"},
        {60000.0 / 1001.0, cadence(60), "Feed 59.94 Hz · wall 60.00 Hz — repeats a frame every 1001 frames"},
        {60, cadence(60000, 1001), "Feed 60.00 Hz · wall 59.94 Hz — drops a frame every 1001 frames"},
        // Within five parts in ten thousand counts as the same rate.
        {50.02, cadence(50), ""},
        {0, cadence(60), ""},
        {-25, cadence(60), ""},
        {25, cadence(60, 1, false), ""},
        {25, cadence(0, 0), ""},
        {25, cadence(60, 0), ""},
        {25, cadence(0, 1), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.feed << " on " << c.wall.numerator << "/" << c.wall.denominator
                                        << (c.wall.enabled ? "" : " disabled"));
        EXPECT_EQ(streamRateWarningText(c.feed, {c.wall}), QString::fromUtf8(c.text));
    }
}

TEST(StreamRateCheck, FirstMismatchingEnabledCanvasDecides)
{
    EXPECT_EQ(streamRateWarningText(25, {cadence(50), cadence(60)}),
              QStringLiteral("Feed 25.00 Hz · wall 60.00 Hz — repeats a frame every 2 frames"));
    EXPECT_EQ(streamRateWarningText(25, {cadence(30, 1, false), cadence(0, 0), cadence(50), cadence(30)}),
              QStringLiteral("Feed 25.00 Hz · wall 30.00 Hz — repeats a frame every 6 frames"));
    EXPECT_EQ(streamRateWarningText(25, {}), QString());

    const RateCheck check = checkRate(30, 25);
    EXPECT_TRUE(check.warn);
    EXPECT_FALSE(check.repeats);
    EXPECT_EQ(check.period, 6);
    EXPECT_EQ(rateWarningText(checkRate(25, 50)), QString());
}

TEST(StreamRateCheck, InterlacedInputsFeedFieldsUnlessWoven)
{
    const struct
    {
        const char *what;
        engine::LiveInputStats stats;
        Deinterlace mode;
        double feed;
    } cases[] = {
        {"progressive 25", stats(40'000'000), Deinterlace::Auto, 25},
        {"interlaced 25, auto", stats(40'000'000, true), Deinterlace::Auto, 50},
        {"interlaced 25, bob", stats(40'000'000, true), Deinterlace::Bob, 50},
        {"interlaced 25, weave", stats(40'000'000, true), Deinterlace::Weave, 25},
        {"no frame period", stats(0, true), Deinterlace::Auto, 0},
        {"a negative period", stats(-5), Deinterlace::Auto, 0},
        {"the default record", engine::LiveInputStats{}, Deinterlace::Auto, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(feedRateHz(c.stats, c.mode), c.feed);
    }
    // An interlaced 25 Hz stream shown field by field fits a 50 Hz canvas.
    EXPECT_EQ(streamRateWarningText(feedRateHz(stats(40'000'000, true), Deinterlace::Bob), {cadence(50)}),
              QString());
    EXPECT_EQ(streamRateWarningText(feedRateHz(stats(40'000'000, true), Deinterlace::Weave), {cadence(60)}),
              QStringLiteral("Feed 25.00 Hz · wall 60.00 Hz — repeats a frame every 2 frames"));
}

} // namespace
