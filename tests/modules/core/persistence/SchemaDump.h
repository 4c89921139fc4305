#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// A readable description of a store's schema, one fact a line: every table
// (with WITHOUT ROWID / STRICT) with its columns in order (name, type, not
// null, default, key position, generated), its CHECK clauses, foreign keys
// (with actions) and indexes (columns, order, collation, partial WHERE), then
// every view and trigger. Tables, views and triggers come in name order; the
// checks, keys and indexes of a table are sorted, because their order in the
// file depends on how the table was built, not on what it is. Internal
// SQLite tables are left out. Two stores with the same text have the same
// schema, except for what no pragma reports and no migration uses so far:
// column collations, AUTOINCREMENT and deferrable foreign keys.
QString dumpSchema(const QSqlDatabase &db);

// The CHECK expressions of a CREATE TABLE statement, in statement order,
// without the surrounding parentheses and with whitespace collapsed. String
// literals, quoted names and comments are skipped when looking for the
// keyword; a literal inside an expression keeps its text but not its runs of
// blanks.
QStringList checkClauses(const QString &createSql);
