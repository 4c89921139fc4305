#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// The one way a store file is opened: binds the file to a named SQLite
// connection, configures it, refuses files newer than this build and applies
// the numbered migrations of a folder (usually compiled-in resources).
namespace StoreDatabase {

// The open, configured and up-to-date connection, or nothing. On failure the
// connection name is unregistered again and the message goes to *error (when
// given) and to the log. The caller owns the connection and ends it with close.
std::optional<QSqlDatabase> open(const QString &path, const QString &connectionName,
                                 const QString &migrationsDir, QString *error);

// Folds the write-ahead log back into the file, closes and unregisters the
// connection. Release every other handle to it first.
void close(const QString &connectionName);

// The file's schema version (user_version); 0 when it cannot be read.
int version(const QSqlDatabase &db);

// The number of the last migration in the folder; 0 when there is none.
int latestVersion(const QString &migrationsDir);

// The statements of one migration file: a statement ends on a line ending in
// ";", whole-line "--" comments and blank lines are dropped.
QStringList splitStatements(const QString &sql);

} // namespace StoreDatabase
