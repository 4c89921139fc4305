#include "modules/hotbuttons/runtime/SlotTime.h"

#include "modules/library/models/CuePoint.h"
#include "modules/library/models/CueSet.h"
#include "tests/modules/library/ManagerTestSupport.h"

#include <gtest/gtest.h>

TEST(SlotTime, ParsesSlotScopedIds)
{
    struct Case
    {
        const char *id;
        std::optional<std::pair<int, QString>> expected;
    };
    const Case cases[] = {
        {"slot_12:intro", std::make_pair(12, QStringLiteral("intro"))},
        {"slot_3:ab:audio", std::make_pair(3, QStringLiteral("ab:audio"))},
        {"", std::nullopt},
        {"slot_3:", std::nullopt},
        {":x", std::nullopt},
        {"slot_:x", std::nullopt},
        {"slot_x:y", std::nullopt},
        {"stream:abc", std::nullopt},
        {"Slot_3:x", std::nullopt},
        {"slot_4294967296:x", std::nullopt},
        {"slot_12", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SlotTime::parseSlotScopedSourceId(QString::fromUtf8(c.id)), c.expected);
    }
}

TEST(SlotTime, CueMarkersLeavePlainMarkersOutAndKeepTheSetsOrder)
{
    EXPECT_TRUE(cueMarkersFromSet(nullptr).isEmpty());
    CueSet set;
    const std::pair<engine::CuePointType, qint64> points[] = {
        {engine::CuePointType::LoopEnd, 900},
        {engine::CuePointType::CueIn, 100},
        {engine::CuePointType::Marker, 300},
        {engine::CuePointType::LoopStart, 400},
    };
    for (const auto &[type, position] : points) {
        auto *point = new CuePoint(&set);
        point->setType(type);
        point->setPosition(position);
        set.addPoint(point);
    }
    const QList<engine::CueMarker> markers = cueMarkersFromSet(&set);
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(markers[0].kind, 3);
    EXPECT_EQ(markers[0].positionNs, 900);
    EXPECT_EQ(markers[1].kind, 0);
    EXPECT_EQ(markers[2].kind, 2);
    EXPECT_EQ(markers[2].positionNs, 400);
}

namespace {

class SlotTimeDuration : public library_test::ManagerTest
{
};

TEST_F(SlotTimeDuration, MediaEntryDurationIsNeverNegative)
{
    exec(QStringLiteral("INSERT INTO media_entries (id, relative_path, filename, media_type, duration) VALUES "
                        "('long', '/m/long.wav', 'long.wav', 'Audio', 12.5), "
                        "('bad', '/m/bad.wav', 'bad.wav', 'Audio', -3)"));
    EXPECT_EQ(SlotTime::mediaEntryDurationSec(manager(), QStringLiteral("long")), 12.5);
    EXPECT_EQ(SlotTime::mediaEntryDurationSec(manager(), QStringLiteral("bad")), 0.0);
    EXPECT_EQ(SlotTime::mediaEntryDurationSec(manager(), QStringLiteral("unknown")), 0.0);
    EXPECT_EQ(SlotTime::mediaEntryDurationSec(manager(), QString()), 0.0);
    EXPECT_EQ(SlotTime::mediaEntryDurationSec(nullptr, QStringLiteral("long")), 0.0);
}

} // namespace
