#pragma once

#include "modules/core/persistence/VenueClock.h"
#include "modules/core/persistence/VenueInfo.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

// Venues as whole units: each owns its play servers, sync groups, outputs
// (with assignments and kind details), LED surface sections, live input
// streams and the legs patching canvases and buses to its outputs. Output,
// sync group, section and stream ids are unique only within their venue and
// survive a copy; play-server ids are unique across venues and are renewed.
//
// A plain object made per task over the GUI thread's arena.db connection; it
// keeps no state between calls. Several-statement operations run inside one
// savepoint and leave the store unchanged when they fail.
class VenueRepository
{
public:
    // Whether an output of that kind (0 display, 1 LED surface, 2 NDI sender,
    // 3 audio device) with that address is attached to this computer now.
    using AttachedNow = std::function<bool(int kind, const QString &address)>;
    // Receives the stream ids that a removal left without any venue: their
    // stored passphrases (keyed by stream id) have no owner any more.
    using StreamIdsReleased = std::function<void(const QStringList &streamIds)>;

    VenueRepository(QSqlDatabase db, AttachedNow attachedNow);

    // The venue-scoped tables, parents before children.
    static QStringList venueTables();

    // Oldest venue first.
    QList<VenueInfo> list() const;

    // A venue with the trimmed name, its play server and the "house" sync
    // group; not activated. Empty for a blank name or on failure.
    QString create(const QString &name);
    bool rename(const QString &id, const QString &name);
    // A copy named "<name> copy" with every row of the source, new play-server
    // ids, no fingerprint and no last-used time; not activated.
    QString duplicate(const QString &id);
    // Refuses the active venue. After the removal is committed, released
    // (when set) gets the removed venue's stream ids that no remaining venue
    // has, if there are any; the caller clears their passphrases.
    bool remove(const QString &id, const StreamIdsReleased &released = {});
    // Makes the venue active and stamps its last use (UTC).
    bool setActive(const QString &id);
    // The most recently used venue with that fingerprint; empty when none.
    QString matchingVenueId(const QString &fingerprint) const;
    // An empty fingerprint clears it.
    bool setHardwareFingerprint(const QString &id, const QString &fingerprint);

    // The venue document; empty when the venue does not exist.
    QByteArray exportJson(const QString &id) const;
    // Makes a new, inactive venue from a document and appends one warning
    // line per problem met to *warnings (when given). Empty on failure, with
    // nothing written.
    QString importJson(const QByteArray &json, QStringList *warnings);

    // "auto" and no device when the venue cannot be read.
    VenueClock clock(const QString &id) const;
    bool setClock(const QString &id, const VenueClock &clock);

private:
    QSqlDatabase m_db;
    AttachedNow m_attachedNow;
};
