#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QSqlDatabase;

// Whole-row helpers of the venue repository and its document code. A row is a
// map from column name to value, ordered by column name: NULL is an invalid
// QVariant, an empty text is an empty non-null QString (so that writing it
// back stores '' and not NULL), everything else is the driver's value.
//
// Table names passed here always come from code. Column names spliced into a
// statement always come from the table's own declaration (columnsOf), never
// from a row's keys, which may come from a document.
namespace venuerows {

using Row = QVariantMap;

// The state of one venue copy: play-server ids are unique across venues and
// are renewed; the rest of the venue-scoped ids are kept.
struct Remap
{
    QHash<QString, QString> playServers; // source id -> new id
    QString firstPlayServerId;           // the first new id, empty until made
};

// The venue-scoped tables, parents before children: inserting in this order
// and deleting in the reverse order satisfy the foreign keys.
QStringList venueTables();

// Venue columns never carried from one venue to another.
QStringList venueRowSkips();

// The result rows, keyed by result column names. A failed statement logs
// "venue query failed:" and gives no rows; *ok (when given) tells the two
// apart.
QList<Row> select(const QSqlDatabase &db, const QString &sql, const QList<QVariant> &values,
                  bool *ok = nullptr);

bool venueExists(const QSqlDatabase &db, const QString &id);

// Every column of the venue's rows of the table, in insertion order.
QList<Row> venueRows(const QSqlDatabase &db, const QString &table, const QString &venueId);

// The table's column names in declaration order; empty when unreadable.
QStringList columnsOf(const QSqlDatabase &db, const QString &table);

// Inserts the row's values for the table's columns; keys that are not exactly
// (case-sensitively) a column name are ignored, missing columns take their
// defaults.
bool insertRow(QSqlDatabase &db, const QString &table, const Row &row);

// Moves the row to the new venue; play servers get new ids and assignments
// follow them (or the copy's first play server when theirs is not copied).
void remapRow(const QString &table, Row &row, const QString &newVenueId, Remap &remap);

// Carries the source venue row's settings (all but venueRowSkips) to the new
// venue, column by column; only columns the venue table has are written.
bool copyVenueSettings(QSqlDatabase &db, const Row &sourceRow, const QString &newVenueId);

} // namespace venuerows
