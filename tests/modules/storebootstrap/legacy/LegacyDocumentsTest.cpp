#include "modules/storebootstrap/legacy/LegacyDocuments.h"

#include "LegacyTestSupport.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace legacy_test;

namespace {

class LegacyDocumentsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // An older config.db with documents written out of id order, one text
    // that is no JSON and one JSON array.
    QString makeConfig()
    {
        const QString file = path(QStringLiteral("config.db"));
        writeStore(file, {kCreateDocuments,
                          insertDocument(QStringLiteral("b"), QStringLiteral("output"), QStringLiteral("{broken")),
                          insertDocument(QStringLiteral("c"), QStringLiteral("output"), QStringLiteral("[1, 2]")),
                          insertDocument(QStringLiteral("a"), QStringLiteral("output"),
                                         QStringLiteral("{\"name\":\"Main\",\"width\":1920}")),
                          insertDocument(QStringLiteral("settings"), QStringLiteral("control_settings"),
                                         QStringLiteral("{\"switchToActiveLayer\":false}"))});
        return file;
    }

    QTemporaryDir m_dir{scratchTemplate()};
};

TEST_F(LegacyDocumentsTest, AllListsTypeByAscendingIdAndReadsUndecodableTextAsEmpty)
{
    LegacyDocuments documents(makeConfig());
    ASSERT_TRUE(documents.isOpen());
    MessageCapture messages;

    const auto outputs = documents.all(QStringLiteral("output"));
    ASSERT_EQ(outputs.size(), 3);
    EXPECT_EQ(outputs[0].first, QStringLiteral("a"));
    EXPECT_EQ(outputs[0].second.value(QStringLiteral("name")).toString(), QStringLiteral("Main"));
    EXPECT_EQ(outputs[0].second.value(QStringLiteral("width")).toInt(), 1920);
    EXPECT_EQ(outputs[1], LegacyDocuments::Document(QStringLiteral("b"), QJsonObject()));
    EXPECT_EQ(outputs[2], LegacyDocuments::Document(QStringLiteral("c"), QJsonObject()));

    EXPECT_TRUE(documents.all(QStringLiteral("mixer")).isEmpty());
    EXPECT_FALSE(documents.failed());
    EXPECT_TRUE(messages.allWarnings().isEmpty());
}

TEST_F(LegacyDocumentsTest, OneMatchesIdAndType)
{
    LegacyDocuments documents(makeConfig());
    MessageCapture messages;

    const auto settings = documents.one(QStringLiteral("settings"), QStringLiteral("control_settings"));
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->value(QStringLiteral("switchToActiveLayer")), QJsonValue(false));
    // The id exists, but under another type; and the arguments are not swapped.
    EXPECT_FALSE(documents.one(QStringLiteral("settings"), QStringLiteral("output")).has_value());
    EXPECT_FALSE(documents.one(QStringLiteral("control_settings"), QStringLiteral("settings")).has_value());
    EXPECT_FALSE(documents.one(QStringLiteral("missing"), QStringLiteral("output")).has_value());
    EXPECT_EQ(documents.one(QStringLiteral("c"), QStringLiteral("output")), std::optional<QJsonObject>(QJsonObject()));
    EXPECT_FALSE(documents.failed());
    EXPECT_TRUE(messages.allWarnings().isEmpty());
}

TEST_F(LegacyDocumentsTest, DocumentsTableTestPerKindOfFile)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &)> make;
        bool open;
        std::optional<bool> hasTable;
        bool failed;
    };
    const Case cases[] = {
        {"documents", [](const QString &file) { writeStore(file, {kCreateDocuments}); }, true, true, false},
        {"other table",
         [](const QString &file) { writeStore(file, {QStringLiteral("CREATE TABLE library (id TEXT)")}); }, true,
         false, false},
        {"not SQLite",
         [](const QString &file) { writeFile(file, QByteArray("these are not the documents\n").repeated(200)); },
         true, std::nullopt, true},
        {"missing", [](const QString &) {}, false, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".db"));
        c.make(file);
        const QByteArray before = checksum(file);

        MessageCapture messages;
        {
            LegacyDocuments documents(file);
            EXPECT_EQ(documents.isOpen(), c.open);
            EXPECT_FALSE(documents.failed()) << "opening runs no query";
            EXPECT_EQ(documents.hasDocumentsTable(), c.hasTable);
            EXPECT_EQ(documents.failed(), c.failed);
        }
        const QStringList warnings = messages.texts(QtWarningMsg, kConfigCategory);
        if (c.failed) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("legacy config.db unreadable: \"")));
        } else {
            EXPECT_TRUE(warnings.isEmpty());
        }
        EXPECT_EQ(checksum(file), before) << "the reader never writes";
    }
}

TEST_F(LegacyDocumentsTest, FailedQueryIsRememberedWhileLaterQueriesStillRun)
{
    const QString file = path(QStringLiteral("config.db"));
    writeStore(file, {QStringLiteral("CREATE TABLE library (id TEXT)")});
    LegacyDocuments documents(file);
    MessageCapture messages;

    EXPECT_TRUE(documents.all(QStringLiteral("output")).isEmpty());
    EXPECT_TRUE(documents.failed());
    EXPECT_FALSE(documents.one(QStringLiteral("config"), QStringLiteral("canvases")).has_value());
    EXPECT_EQ(documents.hasDocumentsTable(), std::optional<bool>(false));
    EXPECT_TRUE(documents.failed()) << "a later successful query does not clear the flag";

    const QStringList warnings = messages.texts(QtWarningMsg, kConfigCategory);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("legacy documents unreadable: \"output\" \"")));
    EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("legacy document unreadable: \"canvases\" \"")));
}

// A damaged page met after the first rows must not pass for the end of the
// list: an importer would then report a partial import as complete.
TEST_F(LegacyDocumentsTest, DamagedPageDuringListingFailsInsteadOfCuttingShort)
{
    const QString file = path(QStringLiteral("config.db"));
    QStringList statements{QStringLiteral("PRAGMA page_size = 4096"),
                           QStringLiteral("CREATE TABLE documents (id TEXT PRIMARY KEY, type TEXT NOT NULL, "
                                          "data TEXT NOT NULL)")};
    const QString filler(1500, QLatin1Char('x'));
    for (int i = 0; i < 60; ++i) {
        statements << insertDocument(QStringLiteral("doc-%1").arg(i, 3, 10, QLatin1Char('0')),
                                     QStringLiteral("output"),
                                     QStringLiteral("{\"filler\":\"%1\"}").arg(filler));
    }
    writeStore(file, statements);

    // Rows were appended in id order, so the last page holds the last rows.
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    const qint64 pages = damaged.size() / 4096;
    ASSERT_GT(pages, 10);
    ASSERT_TRUE(damaged.seek((pages - 1) * 4096));
    damaged.write(QByteArray(4096, '\xA5'));
    damaged.close();

    LegacyDocuments documents(file);
    MessageCapture messages;
    EXPECT_TRUE(documents.all(QStringLiteral("output")).isEmpty());
    EXPECT_TRUE(documents.failed());
    const QStringList warnings = messages.texts(QtWarningMsg, kConfigCategory);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("legacy documents unreadable: \"output\"")));
}

TEST_F(LegacyDocumentsTest, EachReaderHasItsOwnConnectionUntilDestroyed)
{
    const QString file = makeConfig();
    const QStringList before = QSqlDatabase::connectionNames();
    const QRegularExpression pattern(QStringLiteral("^hvx_legacy_docs_[0-9a-f]{32}$"));

    auto first = std::make_unique<LegacyDocuments>(file);
    QStringList added = QSqlDatabase::connectionNames();
    for (const QString &name : before)
        added.removeOne(name);
    ASSERT_EQ(added.size(), 1);
    const QString firstName = added[0];
    EXPECT_TRUE(pattern.match(firstName).hasMatch()) << firstName.toStdString();

    // Two readers of the same file at once do not collide.
    LegacyDocuments second(file);
    EXPECT_TRUE(second.isOpen());
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), before.size() + 2);

    first.reset();
    EXPECT_FALSE(QSqlDatabase::contains(firstName));
    EXPECT_EQ(second.all(QStringLiteral("output")).size(), 3);
    EXPECT_FALSE(second.failed());
}

} // namespace
