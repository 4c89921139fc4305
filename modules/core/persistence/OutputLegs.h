#pragma once

#include <QList>
#include <QString>

class QJsonArray;
class QSqlDatabase;
class RefPolicy;
class SqlStatementCache;

// Describes one legs table. Canvas legs and bus legs are stored alike and
// differ only by this description; each repository defines its own instance.
// The names are spliced into SQL, so they must come from code, never from
// stored or imported data.
struct LegTable
{
    QString table;       // the legs table
    QString ownerColumn; // the column holding the owner's id
    QString issueKind;   // the kind under which dropped legs are recorded
};

// Where else an owner is patched: one other venue and its outputs' names in
// leg order (an output's id stands in when its label is empty or its row is
// gone).
struct OtherVenueLegs
{
    QString venueId;
    QString venueName;
    QList<QString> outputs;
};

// Replaces the owner's legs in the venue with the given JSON legs
// ("physicalOutputId", "enabled", "fitMode"). A leg whose output is not an
// output of that venue is dropped and recorded through the policy as
// "legs[<index in legs>]"; kept legs are numbered 0, 1, 2, ... Runs inside
// the caller's savepoint: false when a statement fails, and the caller rolls
// the owner's save back.
bool saveLegs(QSqlDatabase &db, RefPolicy &policy, const LegTable &table, const QString &venueId,
              const QString &ownerId, const QJsonArray &legs);
// The same, on statements kept by the caller: a save that writes the legs of
// many owners prepares each statement once.
bool saveLegs(SqlStatementCache &statements, RefPolicy &policy, const LegTable &table, const QString &venueId,
              const QString &ownerId, const QJsonArray &legs);

// The owner's legs in the venue as JSON legs, in position order; empty (and
// a warning) when the query fails.
QJsonArray loadLegs(const QSqlDatabase &db, const LegTable &table, const QString &venueId,
                    const QString &ownerId);
// The same, on statements kept by the caller.
QJsonArray loadLegs(SqlStatementCache &statements, const LegTable &table, const QString &venueId,
                    const QString &ownerId);

// The owner's legs in every venue but the given one, by venue name without
// regard to case, then venue id; empty (and a warning) when the query fails.
QList<OtherVenueLegs> loadLegsInOtherVenues(const QSqlDatabase &db, const LegTable &table,
                                            const QString &venueId, const QString &ownerId);
