#include "modules/library/loudness/LoudnessTrim.h"

#include "modules/library/models/MediaEntry.h"

#include "ManagerTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace library_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LoudnessTrimTest, TrimBringsToTargetCapsTheBoostAndKeepsPeakHeadroom)
{
    const struct
    {
        double lufs;
        double dbtp;
        double offset;
        double trim;
    } cases[] = {
        {-23, -6, 0, 5},     // 7 limited by the headroom of 5
        {-30, -20, 0, 12},   // 14 limited to 12
        {-40, -30, 6, 18},   // 12 plus the offset; headroom 29
        {-10, -0.5, 0, -6},  // negative: no ceiling
        {-14, kNaN, 0, -2},
        {-20, 0, 0, 0},      // the true peak leaves no headroom
        {-16, -3, 5, 2},     // the offset limited by the headroom of 2
        {-20, -10, -4, 0},
        {0, -10, 2, 2},      // loudness 0 counts as not measured
        {kNaN, kNaN, 3, 3},
        {-kInf, -10, 1, 1},  // infinite loudness is not measured either
        {-30, kInf, 0, 12},  // an infinite peak sets no ceiling
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lufs << " LUFS, " << c.dbtp << " dBTP, offset " << c.offset);
        EXPECT_DOUBLE_EQ(loudnessTrimDb(c.lufs, c.dbtp, c.offset), c.trim);
    }
}

class LoudnessTrimForEntryTest : public ManagerTest
{
};

TEST_F(LoudnessTrimForEntryTest, EntryWithoutMeasurementOrWithoutLibraryGivesTheOffset)
{
    MediaEntry measured;
    measured.setRelativePath(QStringLiteral("/m/a.wav"));
    measured.setFilename(QStringLiteral("a.wav"));
    measured.setIntegratedLufs(-23);
    measured.setTruePeakDbtp(-6);
    ASSERT_TRUE(measured.save(db()));
    MediaEntry unmeasured;
    unmeasured.setRelativePath(QStringLiteral("/m/b.wav"));
    unmeasured.setFilename(QStringLiteral("b.wav"));
    ASSERT_TRUE(unmeasured.save(db()));
    MediaLibraryManager closed;

    EXPECT_DOUBLE_EQ(loudnessTrimDbForEntry(manager(), measured.id(), 0), 5);
    EXPECT_DOUBLE_EQ(loudnessTrimDbForEntry(manager(), measured.id(), -3), 4);
    EXPECT_DOUBLE_EQ(loudnessTrimDbForEntry(manager(), unmeasured.id(), 4), 4);
    EXPECT_DOUBLE_EQ(loudnessTrimDbForEntry(nullptr, measured.id(), 30), 30);
    EXPECT_DOUBLE_EQ(loudnessTrimDbForEntry(manager(), QString(), 30), 30);
    EXPECT_DOUBLE_EQ(loudnessTrimDbForEntry(manager(), QStringLiteral("no-such-entry"), 30), 30);
    EXPECT_DOUBLE_EQ(loudnessTrimDbForEntry(&closed, measured.id(), 30), 30);
    // The entry loaded for the trim does not stay behind.
    EXPECT_TRUE(manager()->findChildren<MediaEntry *>().isEmpty());
}

} // namespace
