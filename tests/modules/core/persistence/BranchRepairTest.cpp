#include "modules/core/persistence/StoreDatabase.h"

#include "PersistenceTestSupport.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

// Fake migrations numbered like the arena store's, with just the tables the
// side-branch repair looks at: 0013 adds venue.clock_mode, 0019
// overlay_element.clock_format, 0026 the two play columns.
const QString kVenue = QStringLiteral(":/fixtures/venue");

const QByteArray kBranchPlayColumns = "ALTER TABLE play ADD COLUMN start_unconfirmed INTEGER NOT NULL DEFAULT 0;\n"
                                      "ALTER TABLE play ADD COLUMN stop_unconfirmed INTEGER NOT NULL DEFAULT 0;\n";

struct RepairCase
{
    const char *name;
    int mainUpTo;          // the file has the main line's migrations up to here
    int branchNumber;      // then the branch's play columns under this number (0: none)
    QByteArray branchMore; // further statements of the branch migration
    int folderUpTo;        // the opening build's migrations go up to here
    int repairedTo;        // 0: no repair expected
    int finalVersion;      // 0: the open fails
    QString errorPrefix;
    QString errorSuffix;
};

void PrintTo(const RepairCase &c, std::ostream *os)
{
    *os << c.name;
}

class BranchRepairTest : public ::testing::TestWithParam<RepairCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override
    {
        for (const QString &name : QSqlDatabase::connectionNames())
            StoreDatabase::close(name);
    }

    // A disk copy of the fixture migrations up to a version, plus an optional
    // extra file.
    QString folder(const QString &name, int upTo, const QString &extraName = {}, const QByteArray &extra = {})
    {
        const QString target = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(target));
        QDirIterator it(kVenue, {QStringLiteral("*.sql")}, QDir::Files);
        while (it.hasNext()) {
            it.next();
            if (it.fileName().left(4).toInt() <= upTo)
                writeFile(target + QLatin1Char('/') + it.fileName(), fileBytes(it.filePath()));
        }
        if (!extraName.isEmpty())
            writeFile(target + QLatin1Char('/') + extraName, extra);
        return target;
    }

    QTemporaryDir m_dir{scratchTemplate()};
};

TEST_P(BranchRepairTest, StepsBranchFilesBackOntoTheMainLine)
{
    const RepairCase &c = GetParam();
    const QString file = m_dir.filePath(QStringLiteral("arena.db"));

    const QString history =
        c.branchNumber
            ? folder(QStringLiteral("history"), c.mainUpTo,
                     QStringLiteral("%1_play_unconfirmed.sql").arg(c.branchNumber, 4, 10, QLatin1Char('0')),
                     kBranchPlayColumns + c.branchMore)
            : folder(QStringLiteral("history"), c.mainUpTo);
    const int historyVersion = c.branchNumber ? c.branchNumber : c.mainUpTo;
    {
        QString error;
        const auto db = StoreDatabase::open(file, QStringLiteral("history"), history, &error);
        ASSERT_TRUE(db) << error.toStdString();
        ASSERT_EQ(StoreDatabase::version(*db), historyVersion);
    }
    StoreDatabase::close(QStringLiteral("history"));
    const QByteArray before = fileBytes(file);

    const QString build = c.folderUpTo == 26 ? kVenue : folder(QStringLiteral("build"), c.folderUpTo);
    MessageCapture capture;
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("store"), build, &error);

    const QStringList repaired = capture.texts(QtInfoMsg, kConfigCategory);
    if (c.repairedTo && c.finalVersion) {
        EXPECT_EQ(repaired, QStringList{QStringLiteral("Repaired %1 from the branch's %2 "
                                                       "play_unconfirmed; migrating from %3")
                                            .arg(quoted(file), QString::number(historyVersion),
                                                 QString::number(c.repairedTo))});
    } else {
        EXPECT_TRUE(repaired.isEmpty()) << repaired.join('\n').toStdString();
    }

    if (!c.finalVersion) {
        EXPECT_FALSE(db);
        const QString prefix = QString(c.errorPrefix).replace(QStringLiteral("{path}"), file);
        EXPECT_TRUE(error.startsWith(prefix)) << error.toStdString();
        EXPECT_TRUE(error.endsWith(c.errorSuffix)) << error.toStdString();
        EXPECT_EQ(capture.allWarnings(), QStringList{kConfigCategory + QStringLiteral(": ") + quoted(error)});
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("store")));
        EXPECT_TRUE(fileBytes(file) == before) << "the file changed although the open failed";
        return;
    }

    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
    EXPECT_EQ(StoreDatabase::version(*db), c.finalVersion);
    const int playColumns = c.finalVersion >= 26 ? 1 : 0;
    EXPECT_EQ(columnCount(*db, QStringLiteral("play"), QStringLiteral("start_unconfirmed")), playColumns);
    EXPECT_EQ(columnCount(*db, QStringLiteral("play"), QStringLiteral("stop_unconfirmed")), playColumns);
    EXPECT_EQ(columnCount(*db, QStringLiteral("venue"), QStringLiteral("clock_mode")), c.finalVersion >= 13 ? 1 : 0);
    EXPECT_EQ(columnCount(*db, QStringLiteral("overlay_element"), QStringLiteral("clock_format")),
              c.finalVersion >= 19 ? 1 : 0);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT name FROM venue WHERE id = 'v1'")).toString(),
              QStringLiteral("Main hall"));
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT media_id FROM play WHERE id = 'p1'")).toString(),
              QStringLiteral("m1"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BranchRepairTest,
    ::testing::Values(
        RepairCase{"BranchAt13", 12, 13, {}, 26, 12, 26, {}, {}},
        RepairCase{"BranchAt19", 18, 19, {}, 26, 18, 26, {}, {}},
        RepairCase{"MainLineAt13", 13, 0, {}, 26, 0, 26, {}, {}},
        RepairCase{"MainLineAt19", 19, 0, {}, 26, 0, 26, {}, {}},
        // The version to compare with the build is the repaired one.
        RepairCase{"BranchAt13IntoBuildEndingAt12", 12, 13, {}, 12, 12, 12, {}, {}},
        // Still newer after the repair: refused before anything is written.
        RepairCase{"BranchAt13IntoBuildEndingAt5", 12, 13, {}, 5, 0, 0,
                   QStringLiteral("{path} is version 13, newer than this build (5)"),
                   QStringLiteral("(5)")},
        // SQLite cannot drop an indexed column: the repair rolls back whole.
        RepairCase{"RepairFails", 12, 13, "CREATE INDEX play_stop ON play (stop_unconfirmed);\n", 26, 12, 0,
                   QStringLiteral("play_unconfirmed repair failed: "),
                   QStringLiteral(" in: ALTER TABLE play DROP COLUMN stop_unconfirmed")}),
    [](const ::testing::TestParamInfo<RepairCase> &info) { return std::string(info.param.name); });

} // namespace
