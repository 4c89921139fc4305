#include "modules/library/models/CuePoint.h"
#include "modules/library/models/CueSet.h"
#include "modules/library/models/MediaEntry.h"

#include "LibraryTestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <memory>

using namespace library_test;
using engine::CuePointType;

namespace {

constexpr qint64 kSecond = 1'000'000'000;

CuePoint *point(CuePointType type, qint64 positionNs, const QString &name = {})
{
    auto *p = new CuePoint;
    p->setType(type);
    p->setPosition(positionNs);
    p->setName(name);
    return p;
}

QString json(const CueSet &set)
{
    return QString::fromUtf8(QJsonDocument(set.toJson()).toJson(QJsonDocument::Compact));
}

QList<int> sortOrders(const CueSet &set)
{
    QList<int> orders;
    for (const CuePoint *p : set.points())
        orders << p->sortOrder();
    return orders;
}

TEST(CuePointTest, TypesAndDefaults)
{
    CuePoint fresh;
    EXPECT_EQ(fresh.typeString(), QStringLiteral("marker"));
    EXPECT_EQ(fresh.position(), 0);
    EXPECT_EQ(fresh.sortOrder(), 0);
    EXPECT_TRUE(fresh.color().isEmpty());
    EXPECT_EQ(fresh.id().size(), 36);

    const struct
    {
        const char *text;
        CuePointType type;
    } texts[] = {{"cue_in", CuePointType::CueIn},       {"cue_out", CuePointType::CueOut},
                 {"loop_start", CuePointType::LoopStart}, {"loop_end", CuePointType::LoopEnd},
                 {"marker", CuePointType::Marker},       {"CUE_IN", CuePointType::Marker},
                 {"", CuePointType::Marker}};
    for (const auto &t : texts) {
        EXPECT_EQ(CuePoint::typeFromString(QLatin1String(t.text)), t.type) << t.text;
    }
    EXPECT_EQ(CuePoint::typeToString(static_cast<CuePointType>(7)), QStringLiteral("marker"));
    fresh.setType(static_cast<CuePointType>(7));
    EXPECT_EQ(fresh.typeString(), QStringLiteral("marker"));

    CuePoint loopEnd;
    loopEnd.setType(CuePointType::LoopEnd);
    SignalLog log(&loopEnd);
    loopEnd.setTypeFromString(QStringLiteral("loop_end"));
    EXPECT_TRUE(log.names().isEmpty());
    loopEnd.setTypeFromString(QStringLiteral("bogus"));
    EXPECT_EQ(log.names(), QStringList({QStringLiteral("typeChanged")}));
    EXPECT_EQ(loopEnd.type(), CuePointType::Marker);
}

TEST(CuePointTest, SecondsTruncateTowardZero)
{
    const struct
    {
        double seconds;
        qint64 nanoseconds;
    } cases[] = {
        {0.25, 250'000'000},
        {0.0000000029, 2},
        {-0.0000000015, -1},
        {1e12, std::numeric_limits<qint64>::max()},
        {-1e12, std::numeric_limits<qint64>::min()},
    };
    for (const auto &c : cases) {
        CuePoint p;
        p.setPositionSeconds(c.seconds);
        EXPECT_EQ(p.position(), c.nanoseconds) << c.seconds;
    }
    CuePoint p;
    p.setPositionSeconds(0.25);
    EXPECT_EQ(p.positionSeconds(), 0.25);
    p.setPositionSeconds(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p.position(), 250'000'000);
}

TEST(CueSetTest, PointsKeepTheirOrderOfAddingAndRenumberOnRemoval)
{
    CueSet set;
    set.addPoint(point(CuePointType::Marker, 9 * kSecond, QStringLiteral("a")));
    set.addPoint(point(CuePointType::Marker, 1 * kSecond, QStringLiteral("b")));
    CuePoint *third = point(CuePointType::Marker, 5 * kSecond, QStringLiteral("c"));
    set.addPoint(third);
    set.addPoint(third); // already held: ignored
    set.addPoint(nullptr);
    EXPECT_EQ(sortOrders(set), QList<int>({0, 1, 2}));
    EXPECT_EQ(set.pointCount(), 3);
    EXPECT_EQ(third->cueSetId(), set.id());
    EXPECT_EQ(third->parent(), &set);

    SignalLog log(&set);
    QPointer<CuePoint> removed = set.pointAt(1);
    set.removePointAt(1);
    EXPECT_EQ(sortOrders(set), QList<int>({0, 1}));
    EXPECT_EQ(set.pointAt(1), third);
    EXPECT_EQ(log.names(), QStringList({QStringLiteral("pointsChanged")}));
    // Deleted once control returns to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(removed.isNull());

    log.clear();
    set.removePointAt(-1);
    set.removePointAt(set.pointCount());
    CuePoint stranger;
    set.removePoint(&stranger);
    set.removePoint(nullptr);
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_EQ(set.pointAt(set.pointCount()), nullptr);
    EXPECT_EQ(set.indexOfPoint(&stranger), -1);
    EXPECT_EQ(set.indexOfPoint(third), 1);
}

TEST(CueSetTest, ReplacingPointsRenumbersInTheGivenOrderAndKeepsPointsGivenAgain)
{
    CueSet set;
    CuePoint *kept = point(CuePointType::CueIn, 0);
    QPointer<CuePoint> dropped = point(CuePointType::CueOut, kSecond);
    set.addPoint(kept);
    set.addPoint(dropped);

    CuePoint *fresh = point(CuePointType::Marker, 3 * kSecond);
    fresh->setSortOrder(7);
    kept->setSortOrder(7);
    set.setPoints({fresh, kept});
    EXPECT_TRUE(dropped.isNull());
    ASSERT_EQ(set.pointCount(), 2);
    // Equal sort orders keep the list order when renumbered.
    EXPECT_EQ(set.pointAt(0), fresh);
    EXPECT_EQ(set.pointAt(1), kept);
    EXPECT_EQ(sortOrders(set), QList<int>({0, 1}));
    EXPECT_EQ(fresh->parent(), &set);
}

struct ValidationCase
{
    const char *name;
    std::initializer_list<std::pair<CuePointType, double>> points; // type, seconds
    int issue;
};

TEST(CueSetTest, ValidationReportsTheFirstProblem)
{
    using T = CuePointType;
    const ValidationCase cases[] = {
        {"empty", {}, 0},
        {"loops not paired", {{T::LoopStart, 1}, {T::LoopEnd, 2}, {T::LoopStart, 3}}, 1},
        {"cue out before cue in", {{T::CueIn, 5}, {T::CueOut, 3}}, 2},
        {"cue out at the cue in", {{T::CueIn, 5}, {T::CueOut, 5}}, 0},
        {"earliest cue in counts", {{T::CueIn, 8}, {T::CueIn, 2}, {T::CueOut, 4}}, 0},
        {"overlapping loops", {{T::LoopStart, 1}, {T::LoopStart, 2}, {T::LoopEnd, 3}, {T::LoopEnd, 4}}, 3},
        {"loop end before its start", {{T::LoopEnd, 1}, {T::LoopStart, 2}}, 4},
        {"cue check before the loop walk",
         {{T::LoopEnd, 1}, {T::LoopStart, 2}, {T::CueIn, 5}, {T::CueOut, 3}},
         2},
        {"cue out alone", {{T::CueOut, 3}}, 0},
        {"touching loops", {{T::LoopStart, 1}, {T::LoopEnd, 2}, {T::LoopStart, 2}, {T::LoopEnd, 3}}, 0},
        // The list order must not matter for touching loops.
        {"touching loops, start listed first",
         {{T::LoopStart, 2}, {T::LoopEnd, 3}, {T::LoopStart, 1}, {T::LoopEnd, 2}},
         0},
        {"markers ignored", {{T::Marker, 0}, {T::LoopStart, 1}, {T::Marker, 1.5}, {T::LoopEnd, 2}}, 0},
    };
    for (const ValidationCase &c : cases) {
        CueSet set;
        for (const auto &[type, seconds] : c.points)
            set.addPoint(point(type, static_cast<qint64>(seconds * kSecond)));
        EXPECT_EQ(set.validationIssue(), c.issue) << c.name;
        EXPECT_EQ(set.isValid(), c.issue == 0) << c.name;
    }
}

class CueSetStoreTest : public LibraryStoreTest
{
protected:
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        for (const char *id : {"e1", "e2"}) {
            MediaEntry entry(QLatin1String(id), nullptr);
            entry.setRelativePath(QStringLiteral("/m/") + QLatin1String(id));
            entry.setFilename(QLatin1String(id));
            ASSERT_TRUE(entry.save(db()));
        }
    }

    std::unique_ptr<CueSet> makeSet(const QString &id, const QString &mediaId, bool isDefault)
    {
        auto set = std::make_unique<CueSet>(id, nullptr);
        set->setMediaId(mediaId);
        set->setName(QStringLiteral("Set ") + id);
        set->setIsDefault(isDefault);
        return set;
    }

    QString defaults(const QString &mediaId) const
    {
        return scalar(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM cue_sets WHERE media_id = '%1' "
                                     "AND is_default = 1 ORDER BY id)")
                          .arg(mediaId))
            .toString();
    }

    QString storedPoints() const
    {
        return scalar(QStringLiteral("SELECT group_concat(name || '@' || position || '#' || sort_order, ' ') "
                                     "FROM (SELECT * FROM cue_points ORDER BY sort_order)"))
            .toString();
    }
};

TEST_F(CueSetStoreTest, SavingADefaultLeavesExactlyOneDefaultForTheEntry)
{
    ASSERT_TRUE(makeSet(QStringLiteral("a"), QStringLiteral("e1"), true)->save(db()));
    ASSERT_TRUE(makeSet(QStringLiteral("other"), QStringLiteral("e2"), true)->save(db()));
    ASSERT_TRUE(makeSet(QStringLiteral("b"), QStringLiteral("e1"), true)->save(db()));
    EXPECT_EQ(defaults(QStringLiteral("e1")), QStringLiteral("b"));
    // Another entry's default is not touched.
    EXPECT_EQ(defaults(QStringLiteral("e2")), QStringLiteral("other"));

    ASSERT_TRUE(makeSet(QStringLiteral("c"), QStringLiteral("e1"), false)->save(db()));
    EXPECT_EQ(defaults(QStringLiteral("e1")), QStringLiteral("b"));
    std::unique_ptr<CueSet> loaded(CueSet::loadDefault(db(), QStringLiteral("e1")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id(), QStringLiteral("b"));
    EXPECT_EQ(CueSet::loadDefault(db(), QStringLiteral("nobody")), nullptr);
}

TEST_F(CueSetStoreTest, FailureToClearTheOtherDefaultEndsTheSave)
{
    ASSERT_TRUE(makeSet(QStringLiteral("a"), QStringLiteral("e1"), true)->save(db()));
    exec(QStringLiteral("CREATE TEMP TRIGGER refuse_clearing BEFORE UPDATE OF is_default ON cue_sets "
                        "WHEN NEW.is_default = 0 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    MessageCapture messages;
    EXPECT_FALSE(makeSet(QStringLiteral("b"), QStringLiteral("e1"), true)->save(db()));
    EXPECT_EQ(defaults(QStringLiteral("e1")), QStringLiteral("a"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM cue_sets")).toInt(), 1);
    EXPECT_FALSE(messages.texts(QtWarningMsg, kModelCategory).isEmpty());
}

TEST_F(CueSetStoreTest, PointThatFailsToSaveLeavesTheStoredSetAsItWas)
{
    std::unique_ptr<CueSet> set = makeSet(QStringLiteral("a"), QStringLiteral("e1"), false);
    set->addPoint(point(CuePointType::CueIn, kSecond, QStringLiteral("in")));
    set->addPoint(point(CuePointType::CueOut, 4 * kSecond, QStringLiteral("out")));
    ASSERT_TRUE(set->save(db()));
    const QString before = storedPoints();

    exec(QStringLiteral("CREATE TEMP TRIGGER refuse_point BEFORE INSERT ON cue_points "
                        "WHEN NEW.name = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    exec(QStringLiteral("UPDATE cue_sets SET updated_at = '2019-01-01T00:00:00'"));
    const QString oldRow = scalar(QStringLiteral("SELECT name || updated_at FROM cue_sets")).toString();
    set->setName(QStringLiteral("Renamed"));
    set->removePointAt(0);
    set->addPoint(point(CuePointType::Marker, 2 * kSecond, QStringLiteral("bad")));
    MessageCapture messages;
    EXPECT_FALSE(set->save(db()));
    EXPECT_EQ(storedPoints(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT name || updated_at FROM cue_sets")).toString(), oldRow);
    const QStringList warnings = messages.texts(QtWarningMsg, kModelCategory);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings.at(0).startsWith(QStringLiteral("Failed to save cue point:")));
    EXPECT_EQ(warnings.at(1), QStringLiteral("Failed to save cue point"));
}

TEST_F(CueSetStoreTest, SaveWritesExactlyTheHeldPoints)
{
    std::unique_ptr<CueSet> set = makeSet(QStringLiteral("a"), QStringLiteral("e1"), false);
    set->addPoint(point(CuePointType::CueIn, kSecond, QStringLiteral("in")));
    set->addPoint(point(CuePointType::Marker, 2 * kSecond, QStringLiteral("mid")));
    set->addPoint(point(CuePointType::CueOut, 4 * kSecond, QStringLiteral("out")));
    ASSERT_TRUE(set->save(db()));
    EXPECT_EQ(storedPoints(), QStringLiteral("in@1000000000#0 mid@2000000000#1 out@4000000000#2"));

    set->removePointAt(1);
    exec(QStringLiteral("UPDATE cue_sets SET updated_at = '2019-01-01T00:00:00', created_at = '2018-01-01T00:00:00'"));
    ASSERT_TRUE(set->save(db()));
    EXPECT_EQ(storedPoints(), QStringLiteral("in@1000000000#0 out@4000000000#1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT updated_at FROM cue_sets")).toString(),
              set->updatedAt().toString(Qt::ISODate));
    EXPECT_EQ(scalar(QStringLiteral("SELECT created_at FROM cue_sets")).toString(),
              QStringLiteral("2018-01-01T00:00:00"));
}

TEST_F(CueSetStoreTest, LoadOrdersPointsBySortOrderThenPosition)
{
    std::unique_ptr<CueSet> set = makeSet(QStringLiteral("a"), QStringLiteral("e1"), false);
    set->addPoint(point(CuePointType::Marker, 3 * kSecond, QStringLiteral("late")));
    set->addPoint(point(CuePointType::Marker, 1 * kSecond, QStringLiteral("early")));
    set->addPoint(point(CuePointType::Marker, 0, QStringLiteral("last")));
    ASSERT_TRUE(set->save(db()));
    exec(QStringLiteral("UPDATE cue_points SET sort_order = CASE name WHEN 'last' THEN 5 ELSE 1 END"));

    std::unique_ptr<CueSet> loaded(CueSet::load(db(), QStringLiteral("a")));
    ASSERT_TRUE(loaded);
    QStringList names;
    for (const CuePoint *p : loaded->points()) {
        names << p->name();
        EXPECT_EQ(p->parent(), loaded.get());
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("early"), QStringLiteral("late"), QStringLiteral("last")}));
    // Loading does not renumber.
    EXPECT_EQ(sortOrders(*loaded), QList<int>({1, 1, 5}));
}

TEST_F(CueSetStoreTest, LoadByMediaFollowsSortOrder)
{
    for (const auto &[id, order] : {std::pair{"x", 2}, std::pair{"y", 0}, std::pair{"z", 1}}) {
        std::unique_ptr<CueSet> set = makeSet(QLatin1String(id), QStringLiteral("e1"), false);
        set->setSortOrder(order);
        ASSERT_TRUE(set->save(db()));
    }
    QObject owner;
    QStringList ids;
    for (const CueSet *set : CueSet::loadByMedia(db(), QStringLiteral("e1"), &owner))
        ids << set->id();
    EXPECT_EQ(ids, QStringList({QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("x")}));
}

TEST_F(CueSetStoreTest, DeletingASetClearsHotButtonReferencesAndRemovesItsPoints)
{
    std::unique_ptr<CueSet> set = makeSet(QStringLiteral("a"), QStringLiteral("e1"), true);
    set->addPoint(point(CuePointType::CueIn, 0));
    ASSERT_TRUE(set->save(db()));
    exec(QStringLiteral("INSERT INTO hot_button (slot_id) VALUES (1)"));
    exec(QStringLiteral("INSERT INTO hot_button_source (slot_id, id, position, kind, media_entry_id, cue_set_id) "
                        "VALUES (1, 's1', 0, 'media', 'e1', 'a')"));

    ASSERT_TRUE(set->remove(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM cue_points")).toInt(), 0);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT cue_set_id IS NULL FROM hot_button_source")).toBool());
    EXPECT_EQ(scalar(QStringLiteral("SELECT media_entry_id FROM hot_button_source")).toString(), QStringLiteral("e1"));
    // Removing a set whose row is gone is no failure.
    EXPECT_TRUE(set->remove(db()));
}

TEST_F(CueSetStoreTest, DeletingAnEntryDeletesItsSets)
{
    std::unique_ptr<CueSet> set = makeSet(QStringLiteral("a"), QStringLiteral("e1"), true);
    set->addPoint(point(CuePointType::CueIn, 0));
    ASSERT_TRUE(set->save(db()));
    MediaEntry entry(QStringLiteral("e1"), nullptr);
    ASSERT_TRUE(entry.remove(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM cue_sets")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM cue_points")).toInt(), 0);
}

TEST_F(CueSetStoreTest, JsonOfASavedSetRoundTrips)
{
    std::unique_ptr<CueSet> set = makeSet(QStringLiteral("a"), QStringLiteral("e1"), true);
    set->setSortOrder(3);
    CuePoint *in = point(CuePointType::CueIn, kSecond, QStringLiteral("in"));
    in->setColor(QStringLiteral("#ff0000"));
    set->addPoint(in);
    set->addPoint(point(CuePointType::LoopStart, 2 * kSecond, QStringLiteral("loop")));
    set->addPoint(point(CuePointType::LoopEnd, 3 * kSecond));
    ASSERT_TRUE(set->save(db()));

    std::unique_ptr<CueSet> copy(CueSet::fromJson(set->toJson()));
    EXPECT_EQ(json(*copy), json(*set));
    EXPECT_EQ(copy->createdAt(), set->createdAt());
    ASSERT_EQ(copy->pointCount(), 3);
    EXPECT_EQ(copy->pointAt(1)->type(), CuePointType::LoopStart);
    EXPECT_EQ(copy->pointAt(0)->parent(), copy.get());

    std::unique_ptr<CueSet> loaded(CueSet::load(db(), QStringLiteral("a")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(json(*loaded), json(*set));

    std::unique_ptr<CueSet> anonymous(CueSet::fromJson({{QStringLiteral("points"), QJsonArray{QJsonObject{}}}}));
    EXPECT_TRUE(anonymous->id().isEmpty());
    ASSERT_EQ(anonymous->pointCount(), 1);
    EXPECT_TRUE(anonymous->pointAt(0)->id().isEmpty());
    EXPECT_EQ(anonymous->pointAt(0)->type(), CuePointType::Marker);
}

TEST(CueSetRefusalTest, UnopenedDatabaseIsRefusedWithAWarning)
{
    CueSet set;
    CuePoint p;
    MessageCapture messages;
    EXPECT_FALSE(set.save(nullptr));
    EXPECT_FALSE(set.remove(nullptr));
    EXPECT_EQ(CueSet::load(nullptr, set.id()), nullptr);
    EXPECT_TRUE(CueSet::loadByMedia(nullptr, QStringLiteral("e")).isEmpty());
    EXPECT_EQ(CueSet::loadDefault(nullptr, QStringLiteral("e")), nullptr);
    EXPECT_FALSE(p.save(nullptr));
    EXPECT_FALSE(p.remove(nullptr));
    EXPECT_EQ(CuePoint::load(nullptr, p.id()), nullptr);
    EXPECT_TRUE(CuePoint::loadByCueSet(nullptr, set.id()).isEmpty());
    EXPECT_EQ(messages.texts(QtWarningMsg, kModelCategory),
              QStringList({QStringLiteral("Cannot save cue set: database not initialized"),
                           QStringLiteral("Cannot remove cue set: database not initialized"),
                           QStringLiteral("Cannot load cue set: database not initialized"),
                           QStringLiteral("Cannot load cue sets: database not initialized"),
                           QStringLiteral("Cannot load default cue set: database not initialized"),
                           QStringLiteral("Cannot save cue point: database not initialized"),
                           QStringLiteral("Cannot remove cue point: database not initialized"),
                           QStringLiteral("Cannot load cue point: database not initialized"),
                           QStringLiteral("Cannot load cue points: database not initialized")}));
}

} // namespace
