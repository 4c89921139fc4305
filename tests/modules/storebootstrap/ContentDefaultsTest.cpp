#include "modules/core/persistence/StoreDatabase.h"
#include "modules/storebootstrap/ContentDefaults.h"
#include "modules/storebootstrap/StoreBootstrap.h"

#include "StoreBootstrapTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bootstrap_test;
using namespace std::chrono_literals;

namespace {

const QString kGrid = QStringLiteral("SELECT id, columns, rows, page_count, fade_ms, time_size, pause_button FROM hot_button_grid");
const QString kPages = QStringLiteral("SELECT id, position, name, visible FROM hot_button_page ORDER BY id");
const QString kBuses = QStringLiteral("SELECT name, number, position, pfl FROM bus ORDER BY position");
const QString kFade = QStringLiteral("SELECT id, default_fade_ms FROM sequence_settings");

const QStringList kSeededGrid{QStringLiteral("1|5|5|1|800|10|0")};
const QStringList kSeededPages{QStringLiteral("1|1|Page 1|1")};
const QStringList kSeededBuses{QStringLiteral("Default Bus|1|0|0"), QStringLiteral("PFL Bus|2|1|1")};
const QStringList kSeededFade{QStringLiteral("1|800")};

struct SeedCase
{
    const char *name;
    // The store as the operator or an import left it.
    QStringList before;
    bool ok;
    QStringList grid;
    QStringList pages;
    QStringList buses;
    QStringList fade;
    // A warning of the call itself; empty for none.
    QString warning;
};

void PrintTo(const SeedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ContentDefaultsTest : public ::testing::TestWithParam<SeedCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_result = StoreBootstrap::openOrCreate(m_dir.filePath(QStringLiteral("data")), kArena, kDirector,
                                                SeedDefaults::No, 5000ms);
        ASSERT_TRUE(m_result.ok) << m_result.error.toStdString();
    }

    void TearDown() override { StoreBootstrap::close(m_result); }

    QTemporaryDir m_dir{scratchTemplate()};
    BootstrapResult m_result;
};

TEST_P(ContentDefaultsTest, FillsOnlyEmptyTablesAllOrNothing)
{
    const SeedCase &c = GetParam();
    QSqlDatabase &arena = m_result.stores.arena;
    for (const QString &sql : c.before)
        ASSERT_TRUE(run(arena, sql));

    LogRecorder log;
    EXPECT_EQ(seedContentDefaults(arena), c.ok);

    EXPECT_EQ(rows(arena, kGrid), c.grid);
    EXPECT_EQ(rows(arena, kPages), c.pages);
    EXPECT_EQ(rows(arena, kBuses), c.buses);
    EXPECT_EQ(rows(arena, kFade), c.fade);
    if (c.warning.isEmpty())
        EXPECT_EQ(log.texts(QtWarningMsg), QStringList());
    else
        EXPECT_EQ(log.count(QtWarningMsg, c.warning), 1);
    // Whatever happened, no transaction is left open on the connection.
    EXPECT_TRUE(run(arena, QStringLiteral("BEGIN")));
    EXPECT_TRUE(run(arena, QStringLiteral("ROLLBACK")));
}

const QString kRefusePflBus = QStringLiteral(
    "CREATE TRIGGER refuse_pfl BEFORE INSERT ON bus WHEN NEW.name = 'PFL Bus' "
    "BEGIN SELECT RAISE(ABORT, 'refused'); END");

INSTANTIATE_TEST_SUITE_P(
    Stores, ContentDefaultsTest,
    ::testing::Values(
        SeedCase{"emptyStore", {}, true, kSeededGrid, kSeededPages, kSeededBuses, kSeededFade, {}},
        SeedCase{"busesButNoPages",
                 {QStringLiteral("INSERT INTO bus(id, name, position, number) VALUES('b', 'Main', 0, 5)")},
                 true,
                 kSeededGrid,
                 kSeededPages,
                 {QStringLiteral("Main|5|0|0")},
                 kSeededFade,
                 {}},
        SeedCase{"settingsKept",
                 {QStringLiteral("INSERT INTO hot_button_grid VALUES(1, 8, 4, 3, 500, 12, 1)"),
                  QStringLiteral("INSERT INTO hot_button_page VALUES(2, 1, 'Goals', 0)"),
                  QStringLiteral("INSERT INTO sequence_settings VALUES(1, 1500)")},
                 true,
                 {QStringLiteral("1|8|4|3|500|12|1")},
                 {QStringLiteral("2|1|Goals|0")},
                 kSeededBuses,
                 {QStringLiteral("1|1500")},
                 {}},
        SeedCase{"secondBusRefused", {kRefusePflBus}, false, {}, {}, {}, {}, QStringLiteral("exec failed:")},
        SeedCase{"pageTableUnreadable",
                 {QStringLiteral("ALTER TABLE hot_button_page RENAME TO hot_button_page_moved")},
                 false,
                 {},
                 {QStringLiteral("ERROR: no such table: hot_button_page Unable to execute statement")},
                 {},
                 {},
                 QStringLiteral("content defaults: cannot read \"hot_button_page\"")}),
    [](const ::testing::TestParamInfo<SeedCase> &info) { return std::string(info.param.name); });

} // namespace
