#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

class QSqlQuery;

// How the library's tables and JSON forms hold times and texts.
namespace library {

// The current local time cut to the whole second: the stored form has no
// fraction, so a record keeps in memory exactly what it will read back.
QDateTime currentTime();

// ISO 8601 text to the whole second, no zone suffix for local times; empty
// for an unset time.
QString isoText(const QDateTime &time);

// The ISO text, or SQL NULL for an unset time.
QVariant isoOrNull(const QDateTime &time);

// Parses ISO 8601 text; a space in place of the "T" (the store's own default
// time stamps) is accepted. NULL, empty or unreadable text gives an unset time.
QDateTime parseIso(const QString &text);
QDateTime parseIso(const QVariant &value);

// A text to bind: a null QString binds as SQL NULL, which NOT NULL columns
// refuse, so an empty text always binds as ''.
QVariant textValue(const QString &text);

// Runs a prepared write; on failure logs `failure` with the driver's error
// and gives false. The query is finished either way, so nothing is pending
// when the caller commits or rolls back.
bool runWrite(QSqlQuery &query, const char *failure);

} // namespace library
