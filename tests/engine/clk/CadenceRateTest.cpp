#include "engine/clk/CadenceRate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using clk::CadenceRate;
using clk::RateDiscovery;

namespace {

struct SnapCase
{
    double hz;
    std::int64_t num;
    std::int64_t den;
    RateDiscovery discovery;
};

TEST(CadenceRateTest, SnapsMeasuredRatesToKnownRates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const SnapCase cases[] = {
        {23.976, 24000, 1001, RateDiscovery::Snapped},
        {23.0, 24000, 1001, RateDiscovery::Snapped}, // closer to 23.976 than to 24
        {24.0, 24, 1, RateDiscovery::Snapped},
        {24.5, 25, 1, RateDiscovery::Snapped}, // tie: the later rate wins
        {29.97, 30000, 1001, RateDiscovery::Snapped},
        {30.2, 30, 1, RateDiscovery::Snapped},
        {48.6, 50, 1, RateDiscovery::Snapped},
        {59.94, 60000, 1001, RateDiscovery::Snapped},
        {60.3, 60, 1, RateDiscovery::Snapped},
        {61.5, 60, 1, RateDiscovery::Snapped}, // exactly the tolerance
        {61.6, 60, 1, RateDiscovery::Defaulted},
        {27.5, 60, 1, RateDiscovery::Defaulted}, // between 25 and 29.97, near neither
        {144.0, 60, 1, RateDiscovery::Defaulted},
        {0.0, 60, 1, RateDiscovery::Defaulted},
        {-24.0, 60, 1, RateDiscovery::Defaulted},
        {nan, 60, 1, RateDiscovery::Defaulted},
        {inf, 60, 1, RateDiscovery::Defaulted},
    };
    for (const SnapCase &c : cases) {
        SCOPED_TRACE(c.hz);
        const CadenceRate rate = clk::snapToKnownRate(c.hz);
        EXPECT_EQ(rate.rate.num, c.num);
        EXPECT_EQ(rate.rate.den, c.den);
        EXPECT_EQ(rate.discovery, c.discovery);
    }
}

struct DisplayCase
{
    std::int64_t num;
    std::int64_t den;
    double hz;
    std::int64_t wantNum;
    std::int64_t wantDen;
    RateDiscovery discovery;
};

TEST(CadenceRateTest, PrefersTheDisplaysOwnRate)
{
    const DisplayCase cases[] = {
        {60000, 1001, 50.0, 60000, 1001, RateDiscovery::FromDisplay}, // kept as reported, not snapped
        {144, 1, 0.0, 144, 1, RateDiscovery::FromDisplay},
        {0, 0, 50.1, 50, 1, RateDiscovery::Snapped},
        {50, 0, 25.0, 25, 1, RateDiscovery::Snapped},
        {-60, 1, 30.0, 30, 1, RateDiscovery::Snapped},
        {0, 0, 0.0, 60, 1, RateDiscovery::Defaulted},
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den << " " << c.hz);
        const CadenceRate rate = clk::cadenceRateFromDisplay(c.num, c.den, c.hz);
        EXPECT_EQ(rate.rate.num, c.wantNum);
        EXPECT_EQ(rate.rate.den, c.wantDen);
        EXPECT_EQ(rate.discovery, c.discovery);
    }
}

} // namespace
