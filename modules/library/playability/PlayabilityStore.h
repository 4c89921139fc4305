#pragma once

#include <QString>

class MediaLibraryDatabase;

// The statements on the optimize columns of media_entries. Each writer is
// true only when exactly one row changed; without an initialised database it
// is false and logs nothing.
namespace playability_store {

// Asks for an optimized copy, from any state: the state becomes "queued"; a
// detail is kept only while a copy exists.
bool markOptimizeQueued(MediaLibraryDatabase *database, const QString &mediaId);

// Withdraws a queued request: back to "done" when a copy exists, else NULL.
// Any other state is left alone and gives false.
bool cancelOptimize(MediaLibraryDatabase *database, const QString &mediaId);

} // namespace playability_store
