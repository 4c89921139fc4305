#include "engine/audioengine/PlayheadMap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using audioengine::PlayheadMap;
using audioengine::PlayheadRecord;

// One record, one consumed frame count, one expected answer.
struct ResolveCase
{
    const char *name;
    PlayheadRecord record;
    std::int64_t framesConsumed;
    bool valid;
    std::int64_t positionNs;
};

TEST(PlayheadMap, ResolvesConsumedFramesThroughTheRecordInForce)
{
    const ResolveCase cases[] = {
        {"normal speed", {1000, 5'000'000'000, 2, 1, 100}, 49000, true, 6'000'000'000},
        {"half speed", {1000, 5'000'000'000, 2, 1, 50}, 49000, true, 5'500'000'000},
        {"double speed", {1000, 5'000'000'000, 2, 1, 200}, 49000, true, 7'000'000'000},
        {"at the record's own frame", {1000, 5'000'000'000, 2, 1, 100}, 1000, true, 5'000'000'000},
        // Audio of this record has not been heard yet: no playhead at all.
        {"before the only record", {1000, 5'000'000'000, 2, 1, 100}, 500, false, 0},
        // One frame at 48 kHz is 20833.33 ns: whole nanoseconds, cut.
        {"one frame", {0, 0, 0, 0, 100}, 1, true, 20833},
    };
    for (const ResolveCase &c : cases) {
        SCOPED_TRACE(c.name);
        PlayheadMap map(48000);
        ASSERT_TRUE(map.push(c.record));
        const audioengine::PlayheadSample sample = map.resolve(c.framesConsumed);
        EXPECT_EQ(sample.valid, c.valid);
        EXPECT_EQ(sample.positionNs, c.positionNs);
        EXPECT_EQ(sample.framesConsumed, c.framesConsumed);
        EXPECT_EQ(sample.sampleRate, 48000);
        if (c.valid) {
            EXPECT_EQ(sample.section, c.record.section);
            EXPECT_EQ(sample.pass, c.record.pass);
            EXPECT_EQ(sample.anchorFrame, c.record.tapFrame);
            EXPECT_EQ(sample.anchorNs, c.record.mediaNs);
            EXPECT_EQ(sample.tempoPercent, c.record.tempoPercent);
        } else {
            EXPECT_EQ(sample.tempoPercent, 100);
            EXPECT_EQ(sample.section, 0);
        }
    }
}

// A source that plays a second, loops back to 0.5 s, then speeds up to 150 %
// after a jump to 3 s: each record takes over exactly when consumption
// reaches its frame, not when it was written.
TEST(PlayheadMap, RecordsTakeOverWhenConsumptionReachesThem)
{
    PlayheadMap map(48000);
    ASSERT_TRUE(map.push({0, 0, 0, 0, 100}));
    ASSERT_TRUE(map.push({48000, 500'000'000, 1, 1, 100}));
    ASSERT_TRUE(map.push({72000, 3'000'000'000, 2, 0, 150}));

    const struct
    {
        std::int64_t frame;
        std::int64_t positionNs;
        std::int32_t section;
        std::int32_t pass;
        std::int32_t tempo;
    } steps[] = {
        {0, 0, 0, 0, 100},
        {47999, 999'979'166, 0, 0, 100},
        {48000, 500'000'000, 1, 1, 100},
        {60000, 750'000'000, 1, 1, 100},
        {72000, 3'000'000'000, 2, 0, 150},
        // 4800 frames at 150 %: 150 ms of media in 100 ms.
        {76800, 3'150'000'000, 2, 0, 150},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.frame);
        const audioengine::PlayheadSample sample = map.resolve(step.frame);
        ASSERT_TRUE(sample.valid);
        EXPECT_EQ(sample.positionNs, step.positionNs);
        EXPECT_EQ(sample.section, step.section);
        EXPECT_EQ(sample.pass, step.pass);
        EXPECT_EQ(sample.tempoPercent, step.tempo);
    }
}

TEST(PlayheadMap, FullQueueDropsAndCountsUntilConsumptionCatchesUp)
{
    PlayheadMap map(48000);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(map.push({i * 100, i * 1'000'000'000LL, 0, 0, 100})) << i;
    EXPECT_FALSE(map.push({6400, 64'000'000'000, 0, 0, 100}));
    EXPECT_EQ(map.droppedRecords(), 1);

    // The dropped record never shows: positions stay on the last one taken.
    const audioengine::PlayheadSample late = map.resolve(6400);
    EXPECT_EQ(late.anchorNs, 63'000'000'000);
    EXPECT_EQ(late.anchorFrame, 6300);

    // Consumption took every record out, so there is room again.
    EXPECT_TRUE(map.push({7000, 70'000'000'000, 0, 0, 100}));
    EXPECT_EQ(map.resolve(7000).positionNs, 70'000'000'000);
    EXPECT_EQ(map.droppedRecords(), 1);
}

// A seek empties the tap and starts counting from frame 0 again.
TEST(PlayheadMap, ResetForgetsTheOldAxis)
{
    PlayheadMap map(48000);
    ASSERT_TRUE(map.push({0, 1'000'000'000, 0, 0, 100}));
    ASSERT_TRUE(map.resolve(4800).valid);
    ASSERT_TRUE(map.push({96000, 9'000'000'000, 1, 0, 100}));

    map.reset();
    EXPECT_FALSE(map.resolve(200000).valid);

    ASSERT_TRUE(map.push({0, 2'500'000'000, 1, 0, 100}));
    const audioengine::PlayheadSample sample = map.resolve(480);
    ASSERT_TRUE(sample.valid);
    EXPECT_EQ(sample.positionNs, 2'510'000'000);
    EXPECT_EQ(sample.section, 1);
}

TEST(PlayheadMap, FrameTimesStayExactForLongSourcesAndOddRates)
{
    const struct
    {
        std::int64_t frames;
        std::int32_t rate;
        std::int64_t ns;
    } cases[] = {
        {48000, 48000, 1'000'000'000},
        {44100LL * 3600 * 24 * 365, 44100, 3600LL * 24 * 365 * 1'000'000'000},
        {48000LL * 3600 * 24 * 365 + 1, 48000, 3600LL * 24 * 365 * 1'000'000'000 + 20833},
        {96000, 0, 2'000'000'000},
        {-48000, 48000, -1'000'000'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(PlayheadMap::framesToNs(c.frames, c.rate), c.ns);
    }
    EXPECT_EQ(PlayheadMap(0).sampleRate(), 48000);
    EXPECT_EQ(PlayheadMap(-1).framesToNs(48000), 1'000'000'000);
}

} // namespace
