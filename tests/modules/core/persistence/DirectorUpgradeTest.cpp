// Director stores from before the built-in keyboard controller, upgraded by
// the real migrations: the keyboard joins after the last controller unless
// one is there already, and every row stays.

#include "MigrationsTestSupport.h"
#include "TextDiff.h"

#include <gtest/gtest.h>

using namespace migrations_test;

namespace {

struct DirectorCase
{
    const char *name;
    QStringList seeds; // written at version 1
    QString controllers; // id, type, name, enabled, position by position after the upgrade
};

void PrintTo(const DirectorCase &c, std::ostream *os)
{
    *os << c.name;
}

const QString kBindings = QStringLiteral(
    "INSERT INTO controller_binding (controller_id, position, trigger, action_type, params_json, mode) VALUES "
    "('c-b', 0, 'key:1', 'hotButton.play', '{\"slot\":1}', 'toggle'), ('c-b', 1, 'key:2', 'sequence.go', '{}', NULL), "
    "('c-a', 0, 'knob:1', 'bus.volume', '{\"bus\":\"bus-a\"}', NULL)");

// Every binding and setting, to compare across the upgrade.
const QString kBindingsAndSettings = QStringLiteral(
    "SELECT 'b', controller_id, position, trigger, action_type, params_json, quote(mode) FROM controller_binding "
    "UNION ALL SELECT 's', key, value, '', '', '', '' FROM setting ORDER BY 1, 2, 3");

class DirectorUpgradeTest : public MigrationsTestBase, public ::testing::WithParamInterface<DirectorCase>
{
};

TEST_P(DirectorUpgradeTest, AddsTheKeyboardOnceAndKeepsTheRows)
{
    const DirectorCase &c = GetParam();
    const QString fresh = freshDump(kDirector, QStringLiteral("fresh.db"));
    ASSERT_FALSE(fresh.isEmpty());
    const QString file = path(QStringLiteral("director.db"));
    const QString history = copyMigrations(kDirector, 1, QStringLiteral("history"));
    ASSERT_EQ(migrate(file, history), QString());
    QString before;
    {
        const auto db = StoreDatabase::open(file, QStringLiteral("seed"), history, nullptr);
        ASSERT_TRUE(db);
        ASSERT_EQ(StoreDatabase::version(*db), 1);
        ASSERT_EQ(execAll(*db, c.seeds), QString());
        before = rowsText(*db, kBindingsAndSettings);
    }
    StoreDatabase::close(QStringLiteral("seed"));

    MessageCapture capture;
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("director"), kDirector, &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_EQ(StoreDatabase::version(*db), kDirectorLatest);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
    EXPECT_EQ(lineDiff(fresh, dumpSchema(*db)), QString());
    EXPECT_EQ(rowsText(*db, QStringLiteral("PRAGMA foreign_key_check")), QString());

    EXPECT_EQ(rowsText(*db, QStringLiteral("SELECT id, type, name, enabled, position FROM controller "
                                           "ORDER BY position, id")),
              c.controllers);
    EXPECT_EQ(rowsText(*db, kBindingsAndSettings), before);
    // Columns added later start at their defaults on the old rows.
    EXPECT_EQ(rowsText(*db, QStringLiteral("SELECT DISTINCT brightness, follow_mode, layout_file, layout_applied_at "
                                           "FROM controller")),
              QStringLiteral("100,0,,0"));
}

const QStringList kTwoDecks{
    QStringLiteral("INSERT INTO setting (key, value) VALUES ('ui/theme', 'dark')"),
    QStringLiteral("INSERT INTO controller (id, type, name, enabled, vendor_id, product_id, serial_number, "
                   "layout_json, position) VALUES ('c-b', 'StreamDeck', 'Deck B', 1, 4057, 96, 'SN1', '{}', 0), "
                   "('c-a', 'MidiSurface', 'Faders', 0, 0, 0, '', '{\"rows\":2}', 3)"),
    kBindings,
};

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectorUpgradeTest,
    ::testing::Values(
        DirectorCase{"TwoControllersWithBindings", kTwoDecks,
                     QStringLiteral("c-b,StreamDeck,Deck B,1,0|c-a,MidiSurface,Faders,0,3|"
                                    "keyboard,Keyboard,Keyboard,1,4")},
        DirectorCase{"NoControllers", {}, QStringLiteral("keyboard,Keyboard,Keyboard,1,0")},
        DirectorCase{"KeyboardAlreadyThere",
                     {QStringLiteral("INSERT INTO controller (id, type, name, enabled, position) "
                                     "VALUES ('kb', 'Keyboard', 'My keys', 0, 2)")},
                     QStringLiteral("kb,Keyboard,My keys,0,2")},
        // Another kind of controller holding the id: no seed, and no failure.
        DirectorCase{"IdTakenByAnotherType",
                     {QStringLiteral("INSERT INTO controller (id, type, name, enabled, position) "
                                     "VALUES ('keyboard', 'StreamDeck', 'Deck', 1, 1)")},
                     QStringLiteral("keyboard,StreamDeck,Deck,1,1")}),
    [](const ::testing::TestParamInfo<DirectorCase> &info) { return std::string(info.param.name); });

// The key image rows of 0002 stay as they were, with 0004's columns empty.
class DirectorKeyImageTest : public MigrationsTestBase
{
};

TEST_F(DirectorKeyImageTest, OldImagesKeepTheirPictureWithoutACrop)
{
    const QString file = path(QStringLiteral("director.db"));
    const QString history = copyMigrations(kDirector, 2, QStringLiteral("history"));
    ASSERT_EQ(migrate(file, history), QString());
    {
        const auto db = StoreDatabase::open(file, QStringLiteral("seed"), history, nullptr);
        ASSERT_TRUE(db);
        ASSERT_EQ(execAll(*db, kTwoDecks + QStringList{QStringLiteral(
                                               "INSERT INTO controller_key_image (controller_id, trigger, png) "
                                               "VALUES ('c-b', 'key:1', x'89504e470d0a1a0a')")}),
                  QString());
    }
    StoreDatabase::close(QStringLiteral("seed"));

    const auto db = StoreDatabase::open(file, QStringLiteral("director"), kDirector, nullptr);
    ASSERT_TRUE(db);
    EXPECT_EQ(rowsText(*db, QStringLiteral("SELECT controller_id, trigger, hex(png), quote(source_id), quote(crop_x), "
                                           "quote(crop_y), quote(crop_size), background, quote(span_id) "
                                           "FROM controller_key_image")),
              QStringLiteral("c-b,key:1,89504E470D0A1A0A,NULL,NULL,NULL,NULL,#000000,NULL"));
}

} // namespace
