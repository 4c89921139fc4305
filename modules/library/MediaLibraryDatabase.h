#pragma once

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <memory>

class QSqlQuery;

// The media library's own named connection on arena.db. Every library record
// loads and saves itself through an instance passed in; each owner (the
// library manager on the GUI thread, the worker on its thread, the import of
// the earlier product) makes its own and uses it only on that thread.
class MediaLibraryDatabase : public QObject
{
    Q_OBJECT

public:
    // Registers under "svl_media_library-<new id>", so any number of
    // instances can live in one process.
    explicit MediaLibraryDatabase(const QString &path, QObject *parent = nullptr);
    MediaLibraryDatabase(const QString &path, QString connectionName, QObject *parent = nullptr);
    // Folds the write-ahead log into the file, closes and unregisters the
    // connection this instance opened.
    ~MediaLibraryDatabase() override;

    // Opens the store and brings its schema up to date; true on success. A
    // second call after success does nothing and answers true.
    bool initialize();
    bool isInitialized() const;

    // A handle on the connection for building queries; it must not outlive
    // this instance.
    QSqlDatabase database() const;
    QString databasePath() const;
    QString connectionName() const;

    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();

    // Runs one statement that returns no rows; the second form binds every
    // entry as a named parameter (the key as written in the statement, colon
    // included). A failure is logged with the statement and gives false.
    bool executeQuery(const QString &sql);
    bool executeQuery(const QString &sql, const QVariantMap &params);

    // A statement prepared once on this connection and kept for reuse: the
    // caller binds and runs it, and finishes a query that returns rows.
    // Compiling the statements of a record again for every row cost more than
    // running them. Null when it cannot be prepared, with the driver's reason
    // in `error` when given.
    QSqlQuery *cachedQuery(const QString &sql, QString *error = nullptr);

signals:
    void databaseInitialized();
    void error(const QString &message);

private:
    QString m_path;
    QString m_connectionName;
    QSqlDatabase m_database;
    bool m_initialized = false;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_cachedQueries;
};

namespace library {

// True for a connection that exists and is open: every record's load and
// save asks this first.
inline bool usable(const MediaLibraryDatabase *database)
{
    return database && database->isInitialized();
}

} // namespace library
