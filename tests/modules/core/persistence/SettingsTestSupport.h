#pragma once

#include "modules/core/persistence/ImportIssue.h"
#include "modules/core/persistence/StoreDatabase.h"

#include "PersistenceTestSupport.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures for lists of issues (found by argument lookup).
inline void PrintTo(const ImportIssue &issue, std::ostream *os)
{
    *os << '{' << issue.kind.toStdString() << ", " << issue.id.toStdString() << ", " << issue.field.toStdString()
        << ", " << issue.action.toStdString() << '}';
}

namespace settings_test {

// A text value as the store's log lines write it: quoted, with the quotes and
// backslashes inside escaped.
inline QString streamed(const QString &text)
{
    QString out;
    QDebug(&out) << text;
    return out.trimmed();
}

// Both real stores, created and migrated in a private folder for each test.
class StoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_arena = openStore(QStringLiteral("arena.db"), kArena, QStringLiteral(":/migrations/arena"));
        m_director = openStore(QStringLiteral("director.db"), kDirector, QStringLiteral(":/migrations/director"));
        ASSERT_TRUE(m_arena.isOpen());
        ASSERT_TRUE(m_director.isOpen());
    }

    void TearDown() override
    {
        m_arena = QSqlDatabase();
        m_director = QSqlDatabase();
        StoreDatabase::close(kArena);
        StoreDatabase::close(kDirector);
    }

    // Every row of a table, one text line each, in a stable order: a cheap
    // way to see that nothing changed.
    QStringList rows(const QSqlDatabase &db, const QString &table) const
    {
        QStringList result;
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
            << table.toStdString();
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values << (query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
            result << values.join(QLatin1Char('|'));
        }
        return result;
    }

    int count(const QSqlDatabase &db, const QString &table) const
    {
        return persistence_test::scalar(db, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
    }

    bool exec(QSqlDatabase &db, const QString &sql)
    {
        QSqlQuery query(db);
        const bool ok = query.exec(sql);
        EXPECT_TRUE(ok) << sql.toStdString();
        return ok;
    }

    inline static const QString kArena = QStringLiteral("settings-arena");
    inline static const QString kDirector = QStringLiteral("settings-director");

    QTemporaryDir m_dir{persistence_test::scratchTemplate()};
    QSqlDatabase m_arena;
    QSqlDatabase m_director;

private:
    QSqlDatabase openStore(const QString &file, const QString &name, const QString &migrations)
    {
        QString error;
        const auto db = StoreDatabase::open(m_dir.filePath(file), name, migrations, &error);
        EXPECT_TRUE(db.has_value()) << error.toStdString();
        return db.value_or(QSqlDatabase());
    }
};

} // namespace settings_test
