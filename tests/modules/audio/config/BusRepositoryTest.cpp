#include "modules/audio/config/BusRepository.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/StoreDatabase.h"

#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <optional>
#include <variant>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

const QString kConnection = QStringLiteral("bus_repository_test");

QJsonObject leg(const QString &outputId)
{
    return {{QStringLiteral("physicalOutputId"), outputId}, {QStringLiteral("enabled"), true},
            {QStringLiteral("fitMode"), 0}};
}

// A store with the seeded venue active and the outputs "A" and "B" in it.
class BusRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        std::optional<QSqlDatabase> db = StoreDatabase::open(m_dir.filePath(QStringLiteral("arena.db")), kConnection,
                                                             QStringLiteral(":/migrations/arena"), nullptr);
        ASSERT_TRUE(db.has_value());
        m_db = *db;
        ASSERT_TRUE(seedTopology(m_db));
        m_venue = activeVenueId(m_db);
        for (const QString &output : {QStringLiteral("A"), QStringLiteral("B")})
            run(QStringLiteral("INSERT INTO output(venue_id, id, kind) VALUES('%1', '%2', 3)").arg(m_venue, output));
    }

    void TearDown() override
    {
        m_db = QSqlDatabase();
        StoreDatabase::close(kConnection);
    }

    void run(const QString &sql)
    {
        QSqlQuery query(m_db);
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    bool save(const QJsonObject &bus, QList<ImportIssue> *issues = nullptr)
    {
        return BusRepository(m_db, issues).save(bus);
    }

    QTemporaryDir m_dir{scratchTemplate()};
    QSqlDatabase m_db;
    QString m_venue;
};

// --- numbers and positions ---------------------------------------------------

struct Save
{
    QJsonObject bus;
    bool ok;
};
struct Delete
{
    QString id;
};
using Step = std::variant<Save, Delete>;

struct NumberingCase
{
    const char *name;
    QList<Step> steps;
    QStringList buses; // id|number|position, by position
    QString counter;
};

void PrintTo(const NumberingCase &c, std::ostream *os)
{
    *os << c.name;
}

QJsonObject bus(const QString &id)
{
    return {{QStringLiteral("id"), id}};
}

QJsonObject bus(const QString &id, int number)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("number"), number}};
}

class BusNumberingTest : public BusRepositoryTest, public ::testing::WithParamInterface<NumberingCase>
{
};

TEST_P(BusNumberingTest, NumbersAreHandedOutOnceAndKept)
{
    const NumberingCase &c = GetParam();
    for (const Step &step : c.steps) {
        if (const Save *s = std::get_if<Save>(&step))
            EXPECT_EQ(save(s->bus), s->ok) << s->bus.value(QLatin1String("id")).toString().toStdString();
        else
            run(QStringLiteral("DELETE FROM bus WHERE id = '%1'").arg(std::get<Delete>(step).id));
    }
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT id, number, position FROM bus ORDER BY position")), c.buses);
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT next FROM bus_number_counter")), QStringList{c.counter});
}

INSTANTIATE_TEST_SUITE_P(
    Buses, BusNumberingTest,
    ::testing::Values(
        NumberingCase{"firstBus", {Save{bus("a"), true}}, {QStringLiteral("a|1|0")}, QStringLiteral("2")},
        NumberingCase{"deletedNumberNotReused",
                      {Save{bus("a"), true}, Save{bus("b"), true}, Save{bus("c"), true}, Delete{QStringLiteral("c")},
                       Save{bus("d"), true}},
                      {QStringLiteral("a|1|0"), QStringLiteral("b|2|1"), QStringLiteral("d|4|2")},
                      QStringLiteral("5")},
        NumberingCase{"existingKeepsNumberAndPlace",
                      {Save{bus("a"), true}, Save{bus("b"), true}, Save{bus("a", 9), true}},
                      {QStringLiteral("a|1|0"), QStringLiteral("b|2|1")},
                      QStringLiteral("3")},
        NumberingCase{"givenNumberKept",
                      {Save{bus("a", 7), true}, Save{bus("b"), true}},
                      {QStringLiteral("a|7|0"), QStringLiteral("b|8|1")},
                      QStringLiteral("9")},
        NumberingCase{"takenNumberRefused",
                      {Save{bus("a", 7), true}, Save{bus("b", 7), false}},
                      {QStringLiteral("a|7|0")},
                      QStringLiteral("8")},
        NumberingCase{"emptyIdRefused",
                      {Save{QJsonObject{{QStringLiteral("name"), QStringLiteral("No id")}}, false}},
                      {},
                      QStringLiteral("1")}),
    [](const ::testing::TestParamInfo<NumberingCase> &info) { return std::string(info.param.name); });

// --- settings and legs ---------------------------------------------------------

TEST_F(BusRepositoryTest, SavingAgainUpdatesTheSixSettings)
{
    ASSERT_TRUE(save({{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("name"), QStringLiteral("Main")}}));
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT name, eq_enabled, eq_gains, master_volume, mono_summing, pfl FROM bus")),
              QStringList{QStringLiteral("Main|1||0|0|0")});

    ASSERT_TRUE(save({{QStringLiteral("id"), QStringLiteral("a")},
                      {QStringLiteral("name"), QStringLiteral("Booth")},
                      {QStringLiteral("eqEnabled"), false},
                      {QStringLiteral("eqConfig"), QStringLiteral("1.5,-2")},
                      {QStringLiteral("masterVolume"), -3.5},
                      {QStringLiteral("monoSumming"), true},
                      {QStringLiteral("pfl"), true}}));
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT name, eq_enabled, eq_gains, master_volume, mono_summing, pfl FROM bus")),
              QStringList{QStringLiteral("Booth|0|1.5,-2|-3.5|1|1")});
}

TEST_F(BusRepositoryTest, LegsOnMissingOutputsAreDroppedAndRecorded)
{
    QList<ImportIssue> issues;
    ASSERT_TRUE(save({{QStringLiteral("id"), QStringLiteral("a")},
                      {QStringLiteral("legs"), QJsonArray{leg(QStringLiteral("A")), leg(QStringLiteral("X")),
                                                          leg(QStringLiteral("B"))}}},
                     &issues));
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT output_id, position FROM bus_leg WHERE bus_id = 'a' ORDER BY position")),
              (QStringList{QStringLiteral("A|0"), QStringLiteral("B|1")}));
    EXPECT_EQ(issues, (QList<ImportIssue>{{QStringLiteral("mixer"), QStringLiteral("a"), QStringLiteral("legs[1]"),
                                           QStringLiteral("dropped")}}));
}

TEST_F(BusRepositoryTest, LegsOfOtherVenuesStay)
{
    const QString other = seedVenue(m_db, QStringLiteral("Away"));
    ASSERT_FALSE(other.isEmpty());
    run(QStringLiteral("INSERT INTO output(venue_id, id, kind) VALUES('%1', 'Z', 3)").arg(other));
    ASSERT_TRUE(save({{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("legs"), QJsonArray{leg("A")}}}));
    run(QStringLiteral("INSERT INTO bus_leg(venue_id, bus_id, output_id, position) VALUES('%1', 'a', 'Z', 0)").arg(other));

    ASSERT_TRUE(save({{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("legs"), QJsonArray{leg("B")}}}));
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT venue_id = '%1', output_id FROM bus_leg ORDER BY 1, position").arg(m_venue)),
              (QStringList{QStringLiteral("0|Z"), QStringLiteral("1|B")}));
}

// The bus row and the counter of a save whose legs fail are not kept either.
TEST_F(BusRepositoryTest, FailedLegWriteUndoesTheWholeSave)
{
    run(QStringLiteral("CREATE TRIGGER refuse_leg BEFORE INSERT ON bus_leg BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(save({{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("legs"), QJsonArray{leg("A")}}}));
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT count(*) FROM bus")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT next FROM bus_number_counter")), QStringList{QStringLiteral("1")});
}

// --- reading and removing ------------------------------------------------------

TEST_F(BusRepositoryTest, LoadAllGivesTheStoredFormWithTheActiveVenuesLegs)
{
    const QString away = seedVenue(m_db, QStringLiteral("Away"));
    ASSERT_FALSE(away.isEmpty());
    run(QStringLiteral("INSERT INTO output(venue_id, id, kind) VALUES('%1', 'Z', 3)").arg(away));
    const QJsonObject booth{{QStringLiteral("id"), QStringLiteral("b")},
                            {QStringLiteral("name"), QStringLiteral("Booth")},
                            {QStringLiteral("eqEnabled"), false},
                            {QStringLiteral("eqConfig"), QStringLiteral("1,,3")},
                            {QStringLiteral("masterVolume"), -6.5},
                            {QStringLiteral("monoSumming"), true},
                            {QStringLiteral("pfl"), true},
                            {QStringLiteral("legs"),
                             QJsonArray{leg(QStringLiteral("B")),
                                        QJsonObject{{QStringLiteral("physicalOutputId"), QStringLiteral("A")},
                                                    {QStringLiteral("enabled"), false},
                                                    {QStringLiteral("fitMode"), 0}}}}};
    ASSERT_TRUE(save(bus(QStringLiteral("a"))));
    ASSERT_TRUE(save(booth));
    run(QStringLiteral("INSERT INTO bus_leg(venue_id, bus_id, output_id, position) VALUES('%1', 'b', 'Z', 0)")
            .arg(away));
    // A bus kept from before numbers existed has none.
    run(QStringLiteral("INSERT INTO bus(id, name, position) VALUES('old', 'Old', 5)"));

    const QList<QJsonObject> loaded = BusRepository(m_db, nullptr).loadAll();
    QJsonObject expectedBooth = booth;
    expectedBooth.insert(QStringLiteral("number"), 2);
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded.at(0).value(QStringLiteral("number")).toInt(), 1);
    EXPECT_EQ(loaded.at(1), expectedBooth);
    EXPECT_FALSE(loaded.at(2).contains(QStringLiteral("number")));
    EXPECT_EQ(loaded.at(2).value(QStringLiteral("legs")).toArray(), QJsonArray());

    run(QStringLiteral("UPDATE arena_settings SET active_venue_id = '%1'").arg(away));
    const QList<QJsonObject> inAway = BusRepository(m_db, nullptr).loadAll();
    ASSERT_EQ(inAway.size(), 3);
    EXPECT_EQ(inAway.at(1).value(QStringLiteral("legs")).toArray(), QJsonArray{leg(QStringLiteral("Z"))});
    EXPECT_EQ(inAway.at(0).value(QStringLiteral("legs")).toArray(), QJsonArray());
}

TEST_F(BusRepositoryTest, RemoveTakesTheLegsOfEveryVenueAndTheHotButtonLinks)
{
    const QString away = seedVenue(m_db, QStringLiteral("Away"));
    run(QStringLiteral("INSERT INTO output(venue_id, id, kind) VALUES('%1', 'Z', 3)").arg(away));
    ASSERT_TRUE(save({{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("legs"), QJsonArray{leg("A")}}}));
    ASSERT_TRUE(save({{QStringLiteral("id"), QStringLiteral("b")}, {QStringLiteral("legs"), QJsonArray{leg("A")}}}));
    run(QStringLiteral("INSERT INTO bus_leg(venue_id, bus_id, output_id, position) VALUES('%1', 'a', 'Z', 0)").arg(away));
    run(QStringLiteral("INSERT INTO hot_button(slot_id) VALUES(1)"));
    run(QStringLiteral("INSERT INTO hot_button_bus(slot_id, bus_id, position) VALUES(1, 'a', 0), (1, 'b', 1)"));

    BusRepository repository(m_db, nullptr);
    EXPECT_EQ(repository.numberOf(QStringLiteral("b")), 2);
    EXPECT_EQ(repository.numberOf(QStringLiteral("nobody")), 0);
    EXPECT_TRUE(repository.remove(QStringLiteral("a")));

    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT id FROM bus")), QStringList{QStringLiteral("b")});
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT bus_id, output_id FROM bus_leg")), QStringList{QStringLiteral("b|A")});
    EXPECT_EQ(rows(m_db, QStringLiteral("SELECT bus_id FROM hot_button_bus")), QStringList{QStringLiteral("b")});
    EXPECT_EQ(repository.numberOf(QStringLiteral("a")), 0);
}

TEST_F(BusRepositoryTest, LegsInOtherVenuesLeaveTheActiveVenueOut)
{
    const QString away = seedVenue(m_db, QStringLiteral("Away"));
    run(QStringLiteral("INSERT INTO output(venue_id, id, kind, label) VALUES('%1', 'Z', 3, 'Stage')").arg(away));
    ASSERT_TRUE(save({{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("legs"), QJsonArray{leg("A")}}}));
    run(QStringLiteral("INSERT INTO bus_leg(venue_id, bus_id, output_id, position) VALUES('%1', 'a', 'Z', 0)").arg(away));

    const QList<OtherVenueLegs> others = BusRepository(m_db, nullptr).legsInOtherVenues(QStringLiteral("a"));
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others.at(0).venueId, away);
    EXPECT_EQ(others.at(0).venueName, QStringLiteral("Away"));
    EXPECT_EQ(others.at(0).outputs, QList<QString>{QStringLiteral("Stage")});
}

} // namespace
