#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QSqlDatabase;

// The venue document: one venue's own rows as indented JSON ("format"
// "halvorix.venue", "version" 1). Canvases and buses are content shared by
// every venue and may have other ids in the receiving store, so legs name
// their owner by name.
namespace venuedocument {

// Empty when no venue has the id. Only reads.
QByteArray exportVenue(const QSqlDatabase &db, const QString &venueId);

// The new venue's id, or empty with the store unchanged. The document is
// outside input: only declared column names reach a statement, and a stream
// passphrase flag survives only for a stream this store already knows.
QString importVenue(QSqlDatabase &db, const QByteArray &json, QStringList *warnings);

} // namespace venuedocument
