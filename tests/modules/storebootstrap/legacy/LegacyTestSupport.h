#pragma once

#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

namespace legacy_test {

using namespace persistence_test;

// A file's SHA-256, or an empty array when it does not exist.
inline QByteArray checksum(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

// Checksums of every file in a folder, keyed by name, to show that nothing in
// it was changed, added or removed.
inline QMap<QString, QByteArray> folderChecksums(const QString &folder)
{
    QMap<QString, QByteArray> sums;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        sums.insert(name, checksum(dir.filePath(name)));
    return sums;
}

// Runs statements on a file through a connection of its own, closed again
// before returning, as an older build would have left the file.
inline void writeStore(const QString &file, const QStringList &statements)
{
    const QString name = QStringLiteral("legacy_test_writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        for (const QString &sql : statements)
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The older config.db layout: every object a JSON text keyed by id and type.
inline const QString kCreateDocuments =
    QStringLiteral("CREATE TABLE documents (id TEXT NOT NULL, type TEXT NOT NULL, data TEXT NOT NULL)");

inline QString insertDocument(const QString &id, const QString &type, const QString &data)
{
    QString escaped = data;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("INSERT INTO documents (id, type, data) VALUES ('%1', '%2', '%3')").arg(id, type, escaped);
}

} // namespace legacy_test
