#include "engine/audioengine/Biquad.h"
#include "engine/audioengine/Decibels.h"
#include "tests/engine/audioengine/EqResponse.h"

#include <gtest/gtest.h>

namespace {

using audioengine::Biquad;
using audioengine::BiquadCoeffs;

void expectIdentity(const BiquadCoeffs &c)
{
    EXPECT_DOUBLE_EQ(c.b0, 1.0);
    EXPECT_DOUBLE_EQ(c.b1, 0.0);
    EXPECT_DOUBLE_EQ(c.b2, 0.0);
    EXPECT_DOUBLE_EQ(c.a1, 0.0);
    EXPECT_DOUBLE_EQ(c.a2, 0.0);
}

TEST(BiquadTest, NonPositiveQOrSlopeGivesTheIdentity)
{
    expectIdentity(Biquad::peakingCoeffs(48000, 1000.0, 0.0, 6.0));
    expectIdentity(Biquad::peakingCoeffs(48000, 1000.0, -1.0, 6.0));
    expectIdentity(Biquad::lowShelfCoeffs(48000, 100.0, 0.0, 6.0));
    expectIdentity(Biquad::highShelfCoeffs(48000, 8000.0, -0.5, 6.0));
}

TEST(BiquadTest, ZeroDbPeakingIsTheIdentityWithinRounding)
{
    for (double f : {31.25, 1000.0, 16000.0}) {
        const BiquadCoeffs c = Biquad::peakingCoeffs(48000, f, 1.4, 0.0);
        EXPECT_NEAR(c.b0, 1.0, 1e-12) << f;
        EXPECT_NEAR(c.b1, c.a1, 1e-12) << f;
        EXPECT_NEAR(c.b2, c.a2, 1e-12) << f;
    }
}

TEST(BiquadTest, FreshStagesHaveNoStateAndSetCoeffsKeepsIt)
{
    Biquad b = Biquad::lowShelf(48000, 100.0, 1.0, 6.0);
    EXPECT_EQ(b.z1, 0.0);
    EXPECT_EQ(b.z2, 0.0);
    b.process(1.0);
    const double z1 = b.z1;
    const double z2 = b.z2;
    ASSERT_NE(z1, 0.0);
    b.setCoeffs(Biquad::peakingCoeffs(48000, 500.0, 1.4, -6.0));
    EXPECT_EQ(b.z1, z1);
    EXPECT_EQ(b.z2, z2);
    b.clearState();
    EXPECT_EQ(b.z1, 0.0);
    EXPECT_EQ(b.z2, 0.0);
}

TEST(BiquadTest, ProcessRunsTheTransposedDirectForm)
{
    // Hand-computed impulse response of b = {0.5, 0.25, 0.125}, a = {-0.5, 0.25}.
    Biquad b;
    b.setCoeffs({0.5, 0.25, 0.125, -0.5, 0.25});
    const double expected[] = {0.5, 0.5, 0.25, 0.0, -0.0625};
    double x = 1.0;
    for (double e : expected) {
        EXPECT_NEAR(b.process(x), e, 1e-15);
        x = 0.0;
    }
}

TEST(BiquadTest, ShelvesAndPeakHitTheirDesignGains)
{
    struct Case
    {
        const char *name;
        BiquadCoeffs c;
        double frequencyHz;
        double expectedDb;
    };
    const Case cases[] = {
        {"peak +9 at centre", Biquad::peakingCoeffs(44100, 700.0, 2.0, 9.0), 700.0, 9.0},
        {"low shelf -10 at corner", Biquad::lowShelfCoeffs(44100, 200.0, 1.0, -10.0), 200.0, -5.0},
        {"low shelf -10 at DC side", Biquad::lowShelfCoeffs(44100, 200.0, 1.0, -10.0), 5.0, -10.0},
        {"high shelf +8 at corner", Biquad::highShelfCoeffs(44100, 5000.0, 1.0, 8.0), 5000.0, 4.0},
        {"high shelf +8 near Nyquist", Biquad::highShelfCoeffs(44100, 5000.0, 1.0, 8.0), 21000.0, 8.0},
    };
    for (const Case &k : cases)
        EXPECT_NEAR(eqtest::responseDb(k.c, 44100, k.frequencyHz), k.expectedDb, 0.1) << k.name;
}

TEST(DecibelsTest, ConvertsBothWaysAndFloorsSilence)
{
    struct Case
    {
        double linear;
        double db;
    };
    const Case toDb[] = {
        {1.0, 0.0}, {0.0, -96.0}, {-1.0, -96.0}, {0.00001, -96.0}, {0.000011, -99.172}, {0.1, -20.0}, {2.0, 6.0206},
    };
    for (const Case &k : toDb)
        EXPECT_NEAR(audioengine::linearToDb(k.linear), k.db, 1e-3) << k.linear;
    EXPECT_NEAR(audioengine::dbToLinear(-6.0206), 0.5, 1e-5);
    EXPECT_NEAR(audioengine::dbToLinear(0.0), 1.0, 1e-12);
    EXPECT_NEAR(audioengine::dbToLinear(20.0), 10.0, 1e-12);
}

} // namespace
