#pragma once

#include "modules/core/persistence/StoreDatabase.h"

#include "PersistenceTestSupport.h"
#include "SchemaDump.h"

#include <QDirIterator>
#include <QSqlError>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace migrations_test {

using namespace persistence_test;

inline const QString kArena = QStringLiteral(":/migrations/arena");
inline const QString kDirector = QStringLiteral(":/migrations/director");
inline constexpr int kArenaLatest = 30;
inline constexpr int kDirectorLatest = 5;

// The migration files of a folder by name, in name order.
inline QStringList migrationNames(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
}

// Every row of a query as "a,b|c,d" (NULL for null values), so a whole table
// compares in one expectation; empty when the query fails.
inline QString rowsText(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        return QStringLiteral("<failed: %1>").arg(query.lastError().text());
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        rows << values.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('|'));
}

// Runs statements in order; the first failure is returned as text.
inline QString execAll(const QSqlDatabase &db, const QStringList &statements)
{
    QSqlQuery query(db);
    for (const QString &statement : statements) {
        if (!query.exec(statement))
            return query.lastError().text() + QStringLiteral(" in: ") + statement;
    }
    return {};
}

class MigrationsTestBase : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override
    {
        for (const QString &name : QSqlDatabase::connectionNames())
            StoreDatabase::close(name);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A disk copy of a compiled-in migrations folder up to a version.
    QString copyMigrations(const QString &from, int upTo, const QString &name)
    {
        const QString target = path(name);
        EXPECT_TRUE(QDir().mkpath(target));
        for (const QString &file : migrationNames(from)) {
            if (file.left(4).toInt() <= upTo)
                writeFile(target + QLatin1Char('/') + file, fileBytes(from + QLatin1Char('/') + file));
        }
        return target;
    }

    // Opens and closes a store with a folder, so the file stands at that
    // folder's last version; the failure text, empty on success.
    static QString migrate(const QString &file, const QString &folder)
    {
        QString error;
        const bool opened = StoreDatabase::open(file, QStringLiteral("migrate"), folder, &error).has_value();
        StoreDatabase::close(QStringLiteral("migrate"));
        return opened ? QString() : error;
    }

    // The schema of a new store made with a folder.
    QString freshDump(const QString &folder, const QString &fileName)
    {
        const QString file = path(fileName);
        QString dump;
        {
            const auto db = StoreDatabase::open(file, QStringLiteral("fresh-dump"), folder, nullptr);
            if (db)
                dump = dumpSchema(*db);
        }
        StoreDatabase::close(QStringLiteral("fresh-dump"));
        return dump;
    }

    QTemporaryDir m_dir{scratchTemplate()};
};

} // namespace migrations_test
