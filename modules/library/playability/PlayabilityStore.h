#pragma once

#include "modules/library/playability/Playability.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

class MediaLibraryDatabase;

// The statements on the playback and optimize columns of media_entries. Each
// writer is true only when exactly one row changed; without an initialised
// database it is false and logs nothing.
namespace playability_store {

// Writes the ten verdict columns; an empty advice is stored as NULL.
bool storeVerdict(MediaLibraryDatabase *database, const QString &mediaId, const playability::StoredVerdict &verdict,
                  const QDateTime &checkedAt);

// Forgets the verdict (the file changed); the optimize columns stay.
bool clearVerdict(MediaLibraryDatabase *database, const QString &mediaId);

// Asks for an optimized copy, from any state: the state becomes "queued"; a
// detail is kept only while a copy exists.
bool markOptimizeQueued(MediaLibraryDatabase *database, const QString &mediaId);

// Withdraws a queued request: back to "done" when a copy exists, else NULL.
// Any other state is left alone and gives false.
bool cancelOptimize(MediaLibraryDatabase *database, const QString &mediaId);

// Records how an optimize ended; an empty detail, key or path is stored as NULL.
bool storeOptimizeOutcome(MediaLibraryDatabase *database, const QString &mediaId, const QString &state,
                          const QString &detail, const QString &key, const QString &path);

// The stored state; empty when none, for an unknown id, or on any failure.
QString optimizeState(MediaLibraryDatabase *database, const QString &mediaId);

// Media id to copy path of every entry that has a copy; none when the query
// fails.
std::optional<QMap<QString, QString>> optimizedCopies(MediaLibraryDatabase *database);

// The copy's file is gone: its path always goes, and a "done" entry goes back
// to no state with its detail and key; any other state stays.
bool forgetOptimizedCopy(MediaLibraryDatabase *database, const QString &mediaId);

} // namespace playability_store
