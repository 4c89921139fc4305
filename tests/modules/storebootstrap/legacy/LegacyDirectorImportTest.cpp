#include "modules/storebootstrap/legacy/LegacyDirectorImport.h"
#include "modules/storebootstrap/legacy/LegacyDocuments.h"

#include "modules/core/persistence/StoreDatabase.h"

#include "LegacyTestSupport.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace legacy_test;

namespace {

const QString kDirector = QStringLiteral("legacy_test_director");

// A migrated director.db, with the import called the way the bootstrap calls
// it: inside a write transaction that is committed on success and rolled back
// otherwise.
class LegacyDirectorImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QString error;
        auto db = StoreDatabase::open(m_dir.filePath(QStringLiteral("director.db")), kDirector,
                                      QStringLiteral(":/migrations/director"), &error);
        ASSERT_TRUE(db.has_value()) << error.toStdString();
        m_db = *db;
    }

    void TearDown() override
    {
        m_db = QSqlDatabase();
        StoreDatabase::close(kDirector);
    }

    bool importAsBootstrap(const LegacyDocuments *documents)
    {
        EXPECT_TRUE(exec(QStringLiteral("BEGIN IMMEDIATE")));
        const bool imported = importLegacyDirector(m_db, documents);
        EXPECT_TRUE(exec(imported ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")));
        return imported;
    }

    bool exec(const QString &sql)
    {
        QSqlQuery query(m_db);
        return query.exec(sql);
    }

    QMap<QString, QString> settings() const
    {
        QSqlQuery query(m_db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT key, value FROM setting")));
        QMap<QString, QString> rows;
        while (query.next())
            rows.insert(query.value(0).toString(), query.value(1).toString());
        return rows;
    }

    int controllers() const { return scalar(m_db, QStringLiteral("SELECT count(*) FROM controller")).toInt(); }

    // The savepoint of the import must not outlive the call.
    bool outsideTransaction()
    {
        if (!m_db.transaction())
            return false;
        return m_db.rollback();
    }

    QTemporaryDir m_dir{scratchTemplate()};
    QSqlDatabase m_db;
};

TEST_F(LegacyDirectorImportTest, WithoutOlderDocumentsOnlyMarksImportedOnce)
{
    auto expected = settings();
    const int controllersBefore = controllers();
    expected.insert(QStringLiteral("legacyImported"), QStringLiteral("1"));

    MessageCapture messages;
    EXPECT_TRUE(importAsBootstrap(nullptr));
    EXPECT_EQ(settings(), expected);
    EXPECT_EQ(controllers(), controllersBefore);

    // Once marked, the import never runs again, and says nothing about it.
    EXPECT_FALSE(importAsBootstrap(nullptr));
    EXPECT_EQ(settings(), expected);
    EXPECT_TRUE(messages.allWarnings().isEmpty()) << messages.allWarnings().join('\n').toStdString();
    EXPECT_TRUE(messages.texts(QtInfoMsg).isEmpty());
    EXPECT_TRUE(outsideTransaction());
}

// Until the older documents can be converted, marking the import done would
// lose them for good: it stays pending and says why.
TEST_F(LegacyDirectorImportTest, WithOlderDocumentsStaysPending)
{
    const QString config = m_dir.filePath(QStringLiteral("config.db"));
    writeStore(config, {kCreateDocuments,
                        insertDocument(QStringLiteral("settings"), QStringLiteral("control_settings"),
                                       QStringLiteral("{\"switchToActiveLayer\":false}")),
                        insertDocument(QStringLiteral("clock"), QStringLiteral("audioClock"),
                                       QStringLiteral("{\"mode\":\"internal\",\"deviceId\":\"dev\"}")),
                        insertDocument(QStringLiteral("config"), QStringLiteral("overlay_config"),
                                       QStringLiteral("{\"editorAnchor\":3}")),
                        insertDocument(QStringLiteral("c1"), QStringLiteral("controller"),
                                       QStringLiteral("{\"id\":\"c1\",\"type\":\"midi\",\"name\":\"Pad\"}"))});
    LegacyDocuments documents(config);
    ASSERT_TRUE(documents.isOpen());
    const auto before = settings();
    const int controllersBefore = controllers();

    MessageCapture messages;
    EXPECT_FALSE(importAsBootstrap(&documents));
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(controllers(), controllersBefore);
    EXPECT_TRUE(outsideTransaction());
    const QStringList critical = messages.texts(QtCriticalMsg, kConfigCategory);
    ASSERT_EQ(critical.size(), 1);
    EXPECT_TRUE(critical[0].contains(QStringLiteral("not built yet"))) << critical[0].toStdString();

    // Nothing was left behind that would block a later import.
    EXPECT_TRUE(importAsBootstrap(nullptr));
    EXPECT_EQ(settings().value(QStringLiteral("legacyImported")), QStringLiteral("1"));
}

TEST_F(LegacyDirectorImportTest, FailedWriteLeavesNothingAndIsRetried)
{
    ASSERT_TRUE(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_settings BEFORE INSERT ON main.setting "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const auto before = settings();

    {
        MessageCapture messages;
        EXPECT_FALSE(importAsBootstrap(nullptr));
        EXPECT_EQ(settings(), before);
        EXPECT_TRUE(outsideTransaction());
        EXPECT_TRUE(messages.texts(QtWarningMsg, kConfigCategory)
                        .contains(QStringLiteral("director import failed, will retry")));
    }

    ASSERT_TRUE(exec(QStringLiteral("DROP TRIGGER temp.refuse_settings")));
    EXPECT_TRUE(importAsBootstrap(nullptr));
    EXPECT_EQ(settings().value(QStringLiteral("legacyImported")), QStringLiteral("1"));
}

} // namespace
