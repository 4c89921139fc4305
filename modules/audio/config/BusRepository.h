#pragma once

#include "modules/core/persistence/ImportIssue.h"
#include "modules/core/persistence/OutputLegs.h"

#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <cstdint>

// Maps audio buses to rows of arena.db in their JSON form. Bus rows are shared
// by every venue, their legs belong to the venue that was active when the
// repository was made, so make one per operation and never keep it across a
// venue switch.
class BusRepository
{
public:
    // Reference problems are appended to `issues` when it is not null.
    BusRepository(QSqlDatabase db, QList<ImportIssue> *issues);

    // Inserts or updates one bus and rewrites its legs in the active venue. A
    // new bus keeps the "number" it brings or gets the next one never handed
    // out, and goes last; an existing bus keeps its number and place. Legs on
    // outputs the venue lacks are dropped and recorded. All or nothing.
    bool save(const QJsonObject &bus);

    // Every bus in stored order, each with its legs in the active venue;
    // "number" only when one is stored. Empty when the query fails.
    QList<QJsonObject> loadAll() const;
    // Deletes the bus; its legs in every venue and its hot-button and
    // sequence links go with it.
    bool remove(const QString &id);
    // The stored number; 0 for an unknown id or a bus without one.
    std::int32_t numberOf(const QString &id) const;
    // The bus's legs in every venue but the active one.
    QList<OtherVenueLegs> legsInOtherVenues(const QString &id) const;

private:
    QSqlDatabase m_db;
    QList<ImportIssue> *m_issues = nullptr;
    QString m_venueId;
};
