#include "modules/library/MediaLibraryDatabase.h"

#include "LibraryTestSupport.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>

#include <gtest/gtest.h>

using namespace library_test;

namespace {

class MediaLibraryDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString storePath() const { return m_dir.filePath(QStringLiteral("arena.db")); }

    QTemporaryDir m_dir{persistence_test::scratchTemplate()};
};

TEST_F(MediaLibraryDatabaseTest, UnnamedInstancesOpenOneFileSideBySide)
{
    MediaLibraryDatabase first(storePath());
    MediaLibraryDatabase second(storePath());
    EXPECT_NE(first.connectionName(), second.connectionName());
    EXPECT_TRUE(first.connectionName().startsWith(QStringLiteral("svl_media_library-")));
    ASSERT_TRUE(first.initialize());
    ASSERT_TRUE(second.initialize());

    // A row written through one connection is seen through the other.
    EXPECT_TRUE(first.executeQuery(QStringLiteral("INSERT INTO directories (id, name) VALUES (:id, :name)"),
                                   {{QStringLiteral(":id"), QStringLiteral("d1")},
                                    {QStringLiteral(":name"), QStringLiteral("Walk-ons")}}));
    QSqlQuery query(second.database());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT name FROM directories WHERE id = 'd1'")) && query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("Walk-ons"));
    EXPECT_EQ(second.databasePath(), storePath());
}

TEST_F(MediaLibraryDatabaseTest, SecondInitializeAnswersTrueWithoutAnnouncingAgain)
{
    MediaLibraryDatabase database(storePath());
    QSignalSpy initialized(&database, &MediaLibraryDatabase::databaseInitialized);
    MessageCapture messages;
    EXPECT_TRUE(database.initialize());
    EXPECT_TRUE(database.initialize());
    EXPECT_TRUE(database.isInitialized());
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(messages.texts(QtInfoMsg, kDatabaseCategory),
              QStringList({QStringLiteral("Existing media entries in database: 0"),
                           QStringLiteral("Media library database initialized at: ") + storePath()}));
}

TEST_F(MediaLibraryDatabaseTest, UnopenableStoreReportsAndLeavesNoConnection)
{
    // Root may write anywhere, so an unwritable place is one /proc refuses.
    const QString path = QStringLiteral("/proc/hvx-library-test/arena.db");
    QString name;
    {
        MediaLibraryDatabase database(path);
        name = database.connectionName();
        QSignalSpy initialized(&database, &MediaLibraryDatabase::databaseInitialized);
        QSignalSpy error(&database, &MediaLibraryDatabase::error);
        MessageCapture messages;

        EXPECT_FALSE(database.initialize());
        EXPECT_FALSE(database.isInitialized());
        EXPECT_EQ(initialized.count(), 0);
        ASSERT_EQ(error.count(), 1);
        EXPECT_TRUE(error.at(0).at(0).toString().startsWith(QStringLiteral("Failed to open media library database: ")));
        const QStringList critical = messages.texts(QtCriticalMsg, kDatabaseCategory);
        ASSERT_EQ(critical.size(), 1);
        EXPECT_TRUE(critical.at(0).startsWith(QStringLiteral("Failed to open media library database: ")));
        EXPECT_FALSE(QSqlDatabase::contains(name));
    }
    EXPECT_FALSE(QSqlDatabase::contains(name));
}

// A name already bound to another file belongs to that file's owner: the
// refused instance must not close or unregister it.
TEST_F(MediaLibraryDatabaseTest, RefusedNamedInstanceLeavesTheOtherConnection)
{
    const QString name = QStringLiteral("svl_media_library_worker");
    MediaLibraryDatabase owner(storePath(), name);
    ASSERT_TRUE(owner.initialize());
    {
        MediaLibraryDatabase intruder(m_dir.filePath(QStringLiteral("other.db")), name);
        EXPECT_FALSE(intruder.initialize());
    }
    EXPECT_TRUE(QSqlDatabase::contains(name));
    EXPECT_TRUE(owner.database().isOpen());
    EXPECT_TRUE(owner.executeQuery(QStringLiteral("SELECT 1")));
}

TEST_F(MediaLibraryDatabaseTest, DestroyingTheOnlyOpenInstanceEmptiesTheWriteAheadLog)
{
    const QString wal = storePath() + QStringLiteral("-wal");
    QString name;
    {
        MediaLibraryDatabase database(storePath());
        name = database.connectionName();
        ASSERT_TRUE(database.initialize());
        ASSERT_TRUE(database.executeQuery(QStringLiteral("INSERT INTO directories (id, name) VALUES ('d1', 'x')")));
        ASSERT_GT(QFileInfo(wal).size(), 0);
    }
    EXPECT_EQ(QFileInfo::exists(wal) ? QFileInfo(wal).size() : 0, 0);
    EXPECT_FALSE(QSqlDatabase::contains(name));
}

TEST_F(MediaLibraryDatabaseTest, FailedStatementIsLoggedWithItsText)
{
    MediaLibraryDatabase database(storePath());
    ASSERT_TRUE(database.initialize());
    const QString broken = QStringLiteral("SELEC id FROM directories");
    const QString brokenWithParams = QStringLiteral("UPDATE nowhere SET x = :x");
    MessageCapture messages;
    EXPECT_FALSE(database.executeQuery(broken));
    EXPECT_FALSE(database.executeQuery(brokenWithParams, {{QStringLiteral(":x"), 1}}));
    const QStringList warnings = messages.texts(QtWarningMsg, kDatabaseCategory);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings.at(0).startsWith(QStringLiteral("Query failed:")));
    EXPECT_TRUE(warnings.at(0).endsWith(QStringLiteral("\nSQL: ") + broken)) << warnings.at(0).toStdString();
    EXPECT_TRUE(warnings.at(1).endsWith(QStringLiteral("\nSQL: ") + brokenWithParams));
    // The connection stays usable.
    EXPECT_TRUE(database.executeQuery(QStringLiteral("SELECT 1")));
}

} // namespace
