// The sizing rules of productions as tables: periods of rates, frames and
// shortfalls of trim spans, lead frames and source queue depths.

#include "modules/video/runtime/ProductionTiming.h"

#include <gtest/gtest.h>

namespace {

using namespace video::timing;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t k60 = 16'666'666;

TEST(ProductionTimingTest, PeriodsOfRates)
{
    struct Case
    {
        clk::Rational rate;
        std::int64_t period;
    };
    const Case cases[] = {
        {{60, 1}, k60},          {{60000, 1001}, 16'683'333}, {{50, 1}, 20'000'000}, {{24000, 1001}, 41'708'333},
        {{0, 0}, 0},             {{60, 0}, 0},                {{-60, 1}, 0},         {{60, -1}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(periodNs(c.rate), c.period) << c.rate.num << "/" << c.rate.den;
}

TEST(ProductionTimingTest, RetainedFramesCoverTheSpanUpToSixteen)
{
    struct Case
    {
        std::int64_t span;
        std::int64_t period;
        int frames;
        std::int64_t shortfall;
    };
    const Case cases[] = {
        {50 * kMs, k60, 5, 0},                       // ceil(3.0000001) + 1
        {400 * kMs, k60, 16, 150'000'010},           // 400 ms - 15 periods
        {15 * k60, k60, 16, 0},                      // fifteen periods exactly fit
        {250 * kMs, k60, 16, 10},                    // one step past them
        {0, k60, 1, 0},                              // nothing to span
        {-5 * kMs, k60, 1, 0},                       // a Live group's span below its lead
        {1, k60, 2, 0},
        {40 * kMs, 20'000'000, 3, 0},                // 50 fps
    };
    for (const Case &c : cases) {
        EXPECT_EQ(retainedFrames(c.span, c.period), c.frames) << c.span;
        EXPECT_EQ(retainedShortfallNs(c.span, c.period), c.shortfall) << c.span;
    }
}

TEST(ProductionTimingTest, LeadFramesAreNotCapped)
{
    EXPECT_EQ(leadFrames(50 * kMs, k60), 5);
    EXPECT_EQ(leadFrames(0, k60), 1);
    EXPECT_EQ(leadFrames(50 * kMs, 0), 1);
    EXPECT_EQ(leadFrames(1000 * kMs, k60), 62);
}

TEST(ProductionTimingTest, SourceQueueDepths)
{
    struct Case
    {
        std::int64_t period;
        std::vector<std::int64_t> leads;
        bool previewOnly;
        int depth;
    };
    const Case cases[] = {
        {k60, {}, false, 3},                         // no lead anywhere
        {k60, {0, -4 * kMs}, false, 3},              // non-positive leads count for nothing
        {k60, {50 * kMs}, false, 7},                 // 5 lead frames + 2
        {k60, {10 * kMs, 50 * kMs}, false, 7},       // the longest lead counts
        {k60, {}, true, 10},                         // only a preview: ceil(10^8 / P) + 1 + 2
        {k60, {200 * kMs}, true, 16},                // a longer lead beats the preview interval
        {20'000'000, {}, true, 8},                   // 50 fps preview
        {0, {50 * kMs}, true, 3},                    // no period
    };
    for (const Case &c : cases)
        EXPECT_EQ(sourceQueueDepth(c.period, c.leads, c.previewOnly), c.depth) << c.period << " " << c.previewOnly;
}

} // namespace
