#pragma once

#include <QSqlDatabase>
#include <QString>

// A readable description of a store's schema: every table with its columns
// (name, type, not null, default, key position), its foreign keys and its
// indexes, tables and indexes in name order. Internal SQLite tables are left
// out. Two stores with the same text have the same schema.
QString dumpSchema(const QSqlDatabase &db);
