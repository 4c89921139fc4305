#include "modules/core/persistence/DirectorSettings.h"

#include "SettingsTestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace persistence_test;
using namespace settings_test;

namespace {

const QString kKey = QStringLiteral("overlay.editorAnchor");
const QString kDefault = QStringLiteral("fallback");

struct SettingCase
{
    const char *name;
    QStringList writes; // written in order under kKey
    QString expectedValue;
    bool expectedContains;
};

void PrintTo(const SettingCase &c, std::ostream *os)
{
    *os << c.name;
}

class DirectorSettingsTest : public StoreFixture, public ::testing::WithParamInterface<SettingCase>
{
};

TEST_P(DirectorSettingsTest, ReadsBackWhatWasWritten)
{
    const SettingCase &c = GetParam();
    MessageCapture capture;
    DirectorSettings settings(m_director);
    for (const QString &value : c.writes)
        ASSERT_TRUE(settings.setValue(kKey, value));

    // A fresh object over the same connection: nothing is held between calls.
    const DirectorSettings reader(m_director);
    const QString read = reader.value(kKey, kDefault);
    EXPECT_EQ(read, c.expectedValue);
    EXPECT_EQ(read.isNull(), false);
    EXPECT_EQ(reader.contains(kKey), c.expectedContains);
    EXPECT_EQ(count(m_director, QStringLiteral("setting")), c.writes.isEmpty() ? 0 : 1);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectorSettingsTest,
    ::testing::Values(
        SettingCase{"absent_key_gives_default", {}, kDefault, false},
        SettingCase{"one_write", {QStringLiteral("4")}, QStringLiteral("4"), true},
        SettingCase{"second_write_replaces", {QStringLiteral("4"), QStringLiteral("7")}, QStringLiteral("7"), true},
        SettingCase{"null_value_is_empty_text_not_default", {QString()}, QStringLiteral(""), true},
        SettingCase{"empty_value_is_kept", {QStringLiteral("4"), QStringLiteral("")}, QStringLiteral(""), true},
        SettingCase{"value_with_sql_is_plain_text",
                    {QStringLiteral("x'); DELETE FROM setting; --")},
                    QStringLiteral("x'); DELETE FROM setting; --"),
                    true}),
    [](const auto &info) { return std::string(info.param.name); });

using DirectorSettingsKeysTest = StoreFixture;

TEST_F(DirectorSettingsKeysTest, KeysAreIndependent)
{
    DirectorSettings settings(m_director);
    ASSERT_TRUE(settings.setValue(QStringLiteral("osc.listen.port"), QStringLiteral("9000")));
    ASSERT_TRUE(settings.setValue(QStringLiteral("osc.listen.enabled"), QStringLiteral("1")));
    ASSERT_TRUE(settings.setValue(QStringLiteral("osc.listen.port"), QStringLiteral("9001")));

    EXPECT_EQ(settings.value(QStringLiteral("osc.listen.port"), kDefault), QStringLiteral("9001"));
    EXPECT_EQ(settings.value(QStringLiteral("osc.listen.enabled"), kDefault), QStringLiteral("1"));
    EXPECT_FALSE(settings.contains(QStringLiteral("osc.listen")));
    EXPECT_EQ(count(m_director, QStringLiteral("setting")), 2);
}

// A connection without the settings table: reads fall back and say why,
// writes report failure.
TEST(DirectorSettingsFailureTest, UnreadableStoreFallsBackWithWarnings)
{
    const QString name = QStringLiteral("settings-bare");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());

        MessageCapture capture;
        DirectorSettings settings(db);
        EXPECT_EQ(settings.value(kKey, kDefault), kDefault);
        EXPECT_FALSE(settings.contains(kKey));
        EXPECT_FALSE(settings.setValue(kKey, QStringLiteral("4")));

        const QStringList warnings = capture.texts(QtWarningMsg, kConfigCategory);
        ASSERT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();
        // "<literal> "<key>" "<error text>"".
        EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("setting read failed ") + quoted(kKey) + QStringLiteral(" \"")))
            << warnings[0].toStdString();
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("no such table"))) << warnings[0].toStdString();
        EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("setting lookup failed ") + quoted(kKey) + QStringLiteral(" \"")))
            << warnings[1].toStdString();
        EXPECT_TRUE(warnings[2].startsWith(QStringLiteral("prepare failed:"))) << warnings[2].toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace
