#include "modules/audio/config/BusLegs.h"
#include "modules/core/persistence/OutputLegs.h"
#include "modules/core/persistence/RefPolicy.h"
#include "modules/core/persistence/SqlSavepoint.h"
#include "modules/core/persistence/StoreDatabase.h"
#include "modules/video/config/CanvasLegs.h"

#include "LegsTestSupport.h"
#include "PersistenceTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <optional>

using namespace persistence_test;

namespace {

const QString kConnection = QStringLiteral("legs-test");
const QString kOwner = QStringLiteral("owner-1");
const QString kMain = QStringLiteral("v-main");
const QString kBeta = QStringLiteral("v-beta");

QJsonObject leg(const QString &outputId)
{
    return {{QStringLiteral("physicalOutputId"), outputId}};
}

QJsonObject leg(const QString &outputId, bool enabled, int fitMode)
{
    return {{QStringLiteral("physicalOutputId"), outputId},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("fitMode"), fitMode}};
}

// A real arena store with four venues, their outputs, and a canvas and a bus
// that share one id, so every case runs unchanged over either legs table.
class OutputLegsTest : public ::testing::TestWithParam<const LegTable *>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QString error;
        m_db = StoreDatabase::open(m_dir.filePath(QStringLiteral("arena.db")), kConnection,
                                   QStringLiteral(":/migrations/arena"), &error);
        ASSERT_TRUE(m_db) << error.toStdString();

        addVenue(kMain, QStringLiteral("Main"));
        addVenue(kBeta, QStringLiteral("beta"));
        addVenue(QStringLiteral("v-alpha"), QStringLiteral("Alpha"));
        addVenue(QStringLiteral("v-gamma"), QStringLiteral("Gamma"));
        addOutput(kMain, QStringLiteral("A"), QStringLiteral("Main A"));
        addOutput(kMain, QStringLiteral("B"), QStringLiteral("Main B"));
        addOutput(kBeta, QStringLiteral("A"), QStringLiteral("Beta A"));
        addOutput(kBeta, QStringLiteral("X"), QString());
        addOutput(QStringLiteral("v-alpha"), QStringLiteral("A"), QStringLiteral("Alpha A"));
        addOutput(QStringLiteral("v-gamma"), QStringLiteral("A"), QStringLiteral("Gamma A"));
        run(QStringLiteral("INSERT INTO canvas(id, name) VALUES('owner-1', 'Main screen')"));
        run(QStringLiteral("INSERT INTO bus(id, name, position) VALUES('owner-1', 'Default Bus', 0)"));
    }

    void TearDown() override
    {
        m_db.reset();
        StoreDatabase::close(kConnection);
    }

    const LegTable &table() const { return *GetParam(); }
    QSqlDatabase &db() { return *m_db; }

    void run(const QString &sql)
    {
        QSqlQuery query(*m_db);
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString() << " " << sql.toStdString();
    }

    void addVenue(const QString &id, const QString &name)
    {
        run(QStringLiteral("INSERT INTO venue(id, name) VALUES('%1', '%2')").arg(id, name));
        run(QStringLiteral("INSERT INTO sync_group(venue_id, id, name) VALUES('%1', 'house', 'House')").arg(id));
    }

    void addOutput(const QString &venueId, const QString &id, const QString &label)
    {
        run(QStringLiteral("INSERT INTO output(venue_id, id, label, kind) VALUES('%1', '%2', '%3', 0)")
                .arg(venueId, id, label));
    }

    bool save(const QString &venueId, const QJsonArray &legs, QList<ImportIssue> *issues = nullptr)
    {
        RefPolicy policy(*m_db, issues);
        return saveLegs(*m_db, policy, table(), venueId, kOwner, legs);
    }

    // The stored rows as "output@position", in position order.
    QStringList storedRows(const QString &venueId)
    {
        QSqlQuery query(*m_db);
        query.prepare(QStringLiteral("SELECT output_id, position FROM %1 WHERE venue_id = ? AND %2 = ? ORDER BY position")
                          .arg(table().table, table().ownerColumn));
        query.addBindValue(venueId);
        query.addBindValue(kOwner);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        QStringList rows;
        while (query.next())
            rows << query.value(0).toString() + QLatin1Char('@') + query.value(1).toString();
        return rows;
    }

    QTemporaryDir m_dir{scratchTemplate()};
    std::optional<QSqlDatabase> m_db;
};

TEST_P(OutputLegsTest, SavedLegsLoadBackPerVenue)
{
    ASSERT_TRUE(save(kMain, {leg(QStringLiteral("B"), false, 2), leg(QStringLiteral("A"))}));
    ASSERT_TRUE(save(kBeta, {leg(QStringLiteral("X"), true, 1)}));

    // Absent keys load as their defaults: enabled, fit mode 0.
    EXPECT_EQ(loadLegs(db(), table(), kMain, kOwner),
              QJsonArray({leg(QStringLiteral("B"), false, 2), leg(QStringLiteral("A"), true, 0)}));
    EXPECT_EQ(loadLegs(db(), table(), kBeta, kOwner), QJsonArray({leg(QStringLiteral("X"), true, 1)}));
    EXPECT_EQ(storedRows(kMain), QStringList({"B@0", "A@1"}));

    // A save replaces the owner's legs in its venue only.
    ASSERT_TRUE(save(kMain, {}));
    EXPECT_EQ(loadLegs(db(), table(), kMain, kOwner), QJsonArray());
    EXPECT_EQ(loadLegs(db(), table(), kBeta, kOwner), QJsonArray({leg(QStringLiteral("X"), true, 1)}));
}

TEST_P(OutputLegsTest, LegsWithoutAnOutputOfTheVenueAreDroppedAndRecorded)
{
    QList<ImportIssue> issues;
    // X is an output of another venue; then an empty id and an element that
    // is no object at all.
    const QJsonArray legs{leg(QStringLiteral("A")), leg(QStringLiteral("X")), leg(QStringLiteral("B")),
                          leg(QString()), QStringLiteral("A")};
    MessageCapture capture;
    ASSERT_TRUE(save(kMain, legs, &issues));

    EXPECT_EQ(storedRows(kMain), QStringList({"A@0", "B@1"}));
    const QList<ImportIssue> expected{
        {table().issueKind, kOwner, QStringLiteral("legs[1]"), QStringLiteral("dropped")},
        {table().issueKind, kOwner, QStringLiteral("legs[3]"), QStringLiteral("dropped")},
        {table().issueKind, kOwner, QStringLiteral("legs[4]"), QStringLiteral("dropped")},
    };
    EXPECT_EQ(issues, expected);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

TEST_P(OutputLegsTest, FailedInsertFailsTheSaveAndTheSavepointKeepsTheOldLegs)
{
    ASSERT_TRUE(save(kMain, {leg(QStringLiteral("A"))}));
    run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(table().table));
    {
        SqlSavepoint savepoint(db());
        ASSERT_TRUE(savepoint.opened());
        MessageCapture capture;
        EXPECT_FALSE(save(kMain, {leg(QStringLiteral("B"))}));
        EXPECT_FALSE(capture.allWarnings().isEmpty());
    }
    EXPECT_EQ(storedRows(kMain), QStringList({"A@0"}));
}

TEST_P(OutputLegsTest, OtherVenuesComeByNameIgnoringCase)
{
    ASSERT_TRUE(save(kMain, {leg(QStringLiteral("A"))}));
    ASSERT_TRUE(save(kBeta, {leg(QStringLiteral("A")), leg(QStringLiteral("X"))}));
    ASSERT_TRUE(save(QStringLiteral("v-gamma"), {leg(QStringLiteral("A"))}));
    ASSERT_TRUE(save(QStringLiteral("v-alpha"), {leg(QStringLiteral("A"))}));

    const QList<OtherVenueLegs> others = loadLegsInOtherVenues(db(), table(), kMain, kOwner);
    ASSERT_EQ(others.size(), 3);
    // Byte order would put Gamma before beta.
    EXPECT_EQ(others[0].venueId, QStringLiteral("v-alpha"));
    EXPECT_EQ(others[0].venueName, QStringLiteral("Alpha"));
    EXPECT_EQ(others[0].outputs, QList<QString>({"Alpha A"}));
    EXPECT_EQ(others[1].venueId, kBeta);
    EXPECT_EQ(others[1].venueName, QStringLiteral("beta"));
    // An output without a label is shown by its id.
    EXPECT_EQ(others[1].outputs, QList<QString>({"Beta A", "X"}));
    EXPECT_EQ(others[2].venueName, QStringLiteral("Gamma"));
    EXPECT_EQ(others[2].outputs, QList<QString>({"Gamma A"}));

    // Seen from another venue, the active one is listed and that one is not.
    const QList<OtherVenueLegs> fromBeta = loadLegsInOtherVenues(db(), table(), kBeta, kOwner);
    ASSERT_EQ(fromBeta.size(), 3);
    EXPECT_EQ(fromBeta[0].venueName, QStringLiteral("Alpha"));
    EXPECT_EQ(fromBeta[1].venueName, QStringLiteral("Gamma"));
    EXPECT_EQ(fromBeta[2].venueName, QStringLiteral("Main"));
}

TEST_P(OutputLegsTest, OtherVenuesWithTheSameNameStaySeparate)
{
    addVenue(QStringLiteral("v-alpha2"), QStringLiteral("ALPHA"));
    addOutput(QStringLiteral("v-alpha2"), QStringLiteral("A"), QStringLiteral("Second A"));
    ASSERT_TRUE(save(QStringLiteral("v-alpha2"), {leg(QStringLiteral("A"))}));
    ASSERT_TRUE(save(QStringLiteral("v-alpha"), {leg(QStringLiteral("A"))}));

    const QList<OtherVenueLegs> others = loadLegsInOtherVenues(db(), table(), kMain, kOwner);
    ASSERT_EQ(others.size(), 2);
    EXPECT_EQ(others[0].venueId, QStringLiteral("v-alpha"));
    EXPECT_EQ(others[0].outputs, QList<QString>({"Alpha A"}));
    EXPECT_EQ(others[1].venueId, QStringLiteral("v-alpha2"));
    EXPECT_EQ(others[1].outputs, QList<QString>({"Second A"}));
}

INSTANTIATE_TEST_SUITE_P(LegTables, OutputLegsTest, ::testing::Values(&kBusLegs, &kCanvasLegs),
                         [](const ::testing::TestParamInfo<const LegTable *> &info) {
                             return info.param->table.toStdString();
                         });

class OutputLegsFailureTest : public OutputLegsTest
{
};

// A table that is not there stands in for any statement that fails.
const LegTable kMissingTable{QStringLiteral("no_such_leg"), QStringLiteral("owner_id"), QStringLiteral("nothing")};

TEST_P(OutputLegsFailureTest, FailedStatementsGiveNothingAndWarn)
{
    MessageCapture capture;
    EXPECT_EQ(loadLegs(db(), table(), kMain, kOwner), QJsonArray());
    EXPECT_TRUE(loadLegsInOtherVenues(db(), table(), kMain, kOwner).isEmpty());
    const QStringList warnings = capture.texts(QtWarningMsg, kConfigCategory);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("loading \"no_such_leg\" failed: \"")))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("loading \"no_such_leg\" in other venues failed: \"")))
        << warnings[1].toStdString();

    QList<ImportIssue> issues;
    EXPECT_FALSE(save(kMain, {leg(QStringLiteral("A"))}, &issues));
    EXPECT_TRUE(issues.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(MissingTable, OutputLegsFailureTest, ::testing::Values(&kMissingTable));

} // namespace
