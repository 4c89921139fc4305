#include "engine/clk/DriftEstimator.h"

#include <gtest/gtest.h>

#include <cstdint>

using clk::DriftEstimator;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kLocalStart = 5'000 * kSecond;

// Feeds one whole window per call: one reference second against
// `measuredPpb` local nanoseconds.
class WindowFeeder
{
public:
    WindowFeeder() { estimator.observe(0, kLocalStart); }

    int window(std::int64_t measuredPpb)
    {
        ref += kSecond;
        local += measuredPpb;
        return estimator.observe(ref, local);
    }

    DriftEstimator estimator;
    std::int64_t ref = 0;
    std::int64_t local = kLocalStart;
};

TEST(DriftEstimator, RatioIsTheMeanOfTheFirstWindowsThenASixteenthPerWindow)
{
    WindowFeeder feed;
    EXPECT_TRUE(feed.estimator.anchored);
    struct Case
    {
        int count;
        std::int64_t measuredPpb;
        std::int64_t ratioAfter;
    };
    const Case cases[] = {
        {1, 1'000'200'000, 1'000'200'000},
        {1, 1'000'000'000, 1'000'100'000},
        {14, 1'000'100'000, 1'000'100'000}, // mean of 16: still 100 ppm
        {1, 1'000'000'000, 1'000'093'750},  // now one sixteenth of the deviation
        {1, 1'000'093'750, 1'000'093'750},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.measuredPpb);
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(feed.window(c.measuredPpb), DriftEstimator::kAccepted);
        EXPECT_EQ(feed.estimator.ratio, c.ratioAfter);
        EXPECT_EQ(feed.estimator.consecutiveRejects, 0);
    }
    EXPECT_EQ(feed.estimator.acceptedWindows, 18);
    // Re-anchoring at each window keeps the anchor on the last observation.
    EXPECT_EQ(feed.estimator.anchorRef, feed.ref);
}

TEST(DriftEstimator, RejectsWildWindowsAndNonMonotonicPairs)
{
    struct Case
    {
        const char *what;
        std::int64_t refStep;
        std::int64_t localStep;
        int result;
    };
    const Case cases[] = {
        {"5 % fast is still drift", kSecond, 1'050'000'000, DriftEstimator::kAccepted},
        {"5 % slow is still drift", kSecond, 950'000'000, DriftEstimator::kAccepted},
        {"6 % fast", kSecond, 1'060'000'000, DriftEstimator::kRejected},
        {"6 % slow", kSecond, 940'000'000, DriftEstimator::kRejected},
        {"reference stood still", 0, kSecond, DriftEstimator::kRejected},
        {"reference went back", -1, kSecond, DriftEstimator::kRejected},
        {"local clock stood still", kSecond, 0, DriftEstimator::kRejected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WindowFeeder feed;
        ASSERT_EQ(feed.window(kSecond), DriftEstimator::kAccepted);
        const std::int64_t ratio = feed.estimator.ratio;
        EXPECT_EQ(feed.estimator.observe(feed.ref + c.refStep, feed.local + c.localStep), c.result);
        if (c.result == DriftEstimator::kRejected) {
            EXPECT_EQ(feed.estimator.ratio, ratio); // never learned
            EXPECT_EQ(feed.estimator.consecutiveRejects, 1);
        }
    }
}

TEST(DriftEstimator, BadPairRestartsTheMeasuringWindow)
{
    WindowFeeder feed;
    feed.estimator.observe(feed.ref + kSecond / 2, feed.local + kSecond / 2);
    EXPECT_EQ(feed.estimator.observe(feed.ref + kSecond / 2, feed.local + kSecond),
              DriftEstimator::kRejected);
    // The next good pair starts a fresh window there, so the half second of
    // 2.0 ratio before it is never measured.
    EXPECT_EQ(feed.estimator.observe(feed.ref + kSecond, feed.local + kSecond * 3 / 2),
              DriftEstimator::kAccepted);
    EXPECT_EQ(feed.estimator.windowRef, feed.ref + kSecond);
    EXPECT_EQ(feed.estimator.consecutiveRejects, 0);
    EXPECT_EQ(feed.estimator.observe(feed.ref + 2 * kSecond, feed.local + kSecond * 5 / 2),
              DriftEstimator::kAccepted);
    EXPECT_EQ(feed.estimator.acceptedWindows, 1);
    EXPECT_EQ(feed.estimator.ratio, kSecond);
}

TEST(DriftEstimator, AnchorCorrectionIsAFractionAndBounded)
{
    struct Case
    {
        std::int64_t localErrorNs;
        std::int64_t anchorShiftNs;
    };
    const Case cases[] = {{16'000, 1'000}, {-16'000, -1'000}, {15, 0}, {100'000'000, 1'000'000},
                          {-100'000'000, -1'000'000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.localErrorNs);
        DriftEstimator estimator;
        estimator.anchor(0, kLocalStart);
        // Inside the first window: only the anchor moves.
        EXPECT_EQ(estimator.observe(kSecond / 4, kLocalStart + kSecond / 4 + c.localErrorNs),
                  DriftEstimator::kAccepted);
        EXPECT_EQ(estimator.anchorLocal - kLocalStart, c.anchorShiftNs);
        EXPECT_EQ(estimator.ratio, kSecond);
    }
}

TEST(DriftEstimator, ZeroDepthOrDivisorDoesNotDivideByZero)
{
    DriftEstimator estimator(kSecond, 0, 0, 1'000'000, 2, true);
    estimator.anchor(0, 0);
    EXPECT_EQ(estimator.observe(kSecond, kSecond + 200'000), DriftEstimator::kAccepted);
    EXPECT_EQ(estimator.ratio, kSecond + 200'000);
}

} // namespace
