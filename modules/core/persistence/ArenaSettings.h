#pragma once

#include <QString>

class QSqlDatabase;

// The single arena_settings row of arena.db: the active venue and the
// one-shot flags of the store's history, plus the seeding of a venue with its
// play server and house sync group.

// The reads give an empty text (or "pending") when the store cannot answer;
// they never log.
QString activeVenueId(const QSqlDatabase &arena);
QString activeVenueName(const QSqlDatabase &arena);
// The earliest inserted play server of the active venue.
QString localPlayServerId(const QSqlDatabase &arena);

// True until the one-time import of the older store files has been recorded
// as done; an unreadable flag counts as pending (logged), so nothing is
// seeded or saved over data that may still be imported.
bool legacyImportPending(const QSqlDatabase &arena);

// A venue named name with a play server named after this computer and the
// house sync group; not made active. The new venue's id, empty on failure
// (nothing is left written then).
QString seedVenue(QSqlDatabase &arena, const QString &name);

// Seeds the first venue "Venue" and makes it active, unless an active venue
// is already set. Safe to run at every start.
bool seedTopology(QSqlDatabase &arena);
