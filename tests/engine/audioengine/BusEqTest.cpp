#include "engine/audioengine/BusEq.h"
#include "tests/engine/audioengine/EqResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using audioengine::BusEq;
using audioengine::BusEqCoeffs;

std::vector<audioengine::Biquad> stagesOf(const BusEqCoeffs &coeffs)
{
    std::vector<audioengine::Biquad> stages(audioengine::kEqBands);
    for (int band = 0; band < audioengine::kEqBands; ++band)
        stages[band].setCoeffs(coeffs.bands[band]);
    return stages;
}

// Response of the whole ten-stage chain, evaluated stage by stage.
double chainResponseDb(const BusEqCoeffs &coeffs, int sampleRate, double frequencyHz)
{
    double db = 0.0;
    for (const auto &band : coeffs.bands)
        db += eqtest::responseDb(band, sampleRate, frequencyHz);
    return db;
}

TEST(BusEqTest, BandFrequenciesDoubleFrom31HzAndAreZeroOutside)
{
    const double expected[] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int band = 0; band < 10; ++band)
        EXPECT_EQ(audioengine::eqBandFrequencyHz(band), expected[band]) << band;
    EXPECT_EQ(audioengine::eqBandFrequencyHz(-1), 0.0);
    EXPECT_EQ(audioengine::eqBandFrequencyHz(10), 0.0);
}

// One band raised or cut at a time, measured where the band is defined: the
// centre of a peaking band, the corner of a shelf (half the gain) and deep in
// a shelf (the full gain).
struct BandCase
{
    int band;
    double gainDb;
    double frequencyHz;
    double expectedDb;
};

std::string describe(const BandCase &k)
{
    return "band " + std::to_string(k.band) + " at " + std::to_string(k.gainDb) + " dB, measured at " +
           std::to_string(k.frequencyHz) + " Hz";
}

std::vector<BandCase> bandCases()
{
    std::vector<BandCase> cases;
    for (double gain : {12.0, -24.0, 5.0}) {
        for (int band = 1; band <= 8; ++band)
            cases.push_back({band, gain, audioengine::eqBandFrequencyHz(band), gain});
        cases.push_back({0, gain, 31.25, gain / 2.0});
        cases.push_back({0, gain, 5.0, gain});
        cases.push_back({9, gain, 16000.0, gain / 2.0});
        cases.push_back({9, gain, 23000.0, gain});
    }
    return cases;
}

TEST(BusEqTest, EachBandGivesItsGainWhereItIsDefined)
{
    for (const BandCase &k : bandCases()) {
        BusEq eq(48000);
        eq.setBandGain(k.band, k.gainDb);
        const BusEqCoeffs &coeffs = eq.newestCoeffs();
        EXPECT_NEAR(chainResponseDb(coeffs, 48000, k.frequencyHz), k.expectedDb, 0.1) << describe(k);
    }
}

TEST(BusEqTest, SineThroughTheFloatChainMatchesTheDesignGain)
{
    // Frequencies whose period divides 1536 frames, so the window holds
    // whole periods.
    const BandCase cases[] = {
        {0, 12.0, 31.25, 6.0},   {1, -24.0, 62.5, -24.0}, {3, 12.0, 250.0, 12.0},
        {5, -24.0, 1000.0, -24.0}, {8, 12.0, 8000.0, 12.0}, {9, -24.0, 16000.0, -12.0},
    };
    for (const BandCase &k : cases) {
        BusEq eq(48000);
        eq.setBandGain(k.band, k.gainDb);
        const double db = eqtest::sineGainDb(stagesOf(eq.newestCoeffs()), 48000, k.frequencyHz, 48000, 1536 * 8);
        EXPECT_NEAR(db, k.expectedDb, 0.1) << describe(k);
    }
}

TEST(BusEqTest, TopBandIsTheIdentityAt32kHzWhileTheOthersStillWork)
{
    BusEq eq(32000);
    for (int band = 0; band < 10; ++band)
        eq.setBandGain(band, 12.0);
    const BusEqCoeffs &coeffs = eq.newestCoeffs();
    const audioengine::BiquadCoeffs &top = coeffs.bands[9];
    EXPECT_EQ(top.b0, 1.0);
    EXPECT_EQ(top.b1, 0.0);
    EXPECT_EQ(top.b2, 0.0);
    EXPECT_EQ(top.a1, 0.0);
    EXPECT_EQ(top.a2, 0.0);
    EXPECT_NEAR(eqtest::responseDb(coeffs.bands[8], 32000, 8000.0), 12.0, 0.1);

    // At 48 kHz and 44.1 kHz every band is active.
    for (int rate : {48000, 44100}) {
        BusEq active(rate);
        active.setBandGain(9, 12.0);
        EXPECT_NE(active.newestCoeffs().bands[9].b1, 0.0) << rate;
    }
}

TEST(BusEqTest, GainsClampAndInvalidEditsAreIgnored)
{
    struct Case
    {
        int band;
        double requestedDb;
        double storedDb;
        bool publishes;
    };
    const Case cases[] = {
        {3, 30.0, 12.0, true},
        {3, -40.0, -24.0, true},
        {3, 12.0, 12.0, true},
        {3, -24.0, -24.0, true},
        {3, 5.0, 5.0, true},
        {3, 0.0, 0.0, false},
        {0, std::numeric_limits<double>::infinity(), 12.0, true},
        {0, std::numeric_limits<double>::quiet_NaN(), 0.0, false},
        {10, 5.0, 0.0, false},
        {-1, 5.0, 0.0, false},
    };
    for (const Case &k : cases) {
        BusEq eq(48000);
        const std::uint32_t before = eq.newestCoeffs().generation;
        eq.setBandGain(k.band, k.requestedDb);
        EXPECT_EQ(eq.bandGain(k.band), k.storedDb) << k.band << " " << k.requestedDb;
        EXPECT_EQ(eq.newestCoeffs().generation != before, k.publishes) << k.band << " " << k.requestedDb;
        for (int band = 0; band < 10; ++band) {
            for (double c : {eq.newestCoeffs().bands[band].b0, eq.newestCoeffs().bands[band].a1})
                EXPECT_TRUE(std::isfinite(c)) << "band " << band << " after " << k.requestedDb;
        }
    }
}

TEST(BusEqTest, OnlyChangesPublishAndTheReaderTakesTheNewest)
{
    BusEq eq(48000);
    const BusEqCoeffs &first = eq.newestCoeffs();
    EXPECT_EQ(first.generation, 1u) << "the constructor publishes once";
    EXPECT_TRUE(first.enabled);

    eq.setBandGain(4, 6.0);
    eq.setBandGain(4, 6.0);
    EXPECT_EQ(eq.newestCoeffs().generation, 2u) << "the same gain twice publishes once";

    eq.setEnabled(true);
    EXPECT_EQ(eq.newestCoeffs().generation, 2u) << "an unchanged switch publishes nothing";

    // Several publications between two reads collapse into the newest.
    eq.setBandGain(4, -3.0);
    eq.setEnabled(false);
    eq.setBandGain(2, 9.0);
    const BusEqCoeffs &latest = eq.newestCoeffs();
    EXPECT_EQ(latest.generation, 5u);
    EXPECT_FALSE(latest.enabled);
    EXPECT_NEAR(eqtest::responseDb(latest.bands[4], 48000, 500.0), -3.0, 0.1);
    EXPECT_NEAR(eqtest::responseDb(latest.bands[2], 48000, 125.0), 9.0, 0.1);

    // Without a publication the reader keeps its set.
    EXPECT_EQ(&eq.newestCoeffs(), &latest);
    EXPECT_EQ(eq.newestCoeffs().generation, 5u);
}

} // namespace
