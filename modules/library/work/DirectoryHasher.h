#pragma once

#include "modules/library/work/ScannedFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MediaLibraryDatabase;
class QFileInfo;

// What one folder level holds and whether it changed since its last import.
struct HashOutcome
{
    // False for a missing or unreadable folder; everything else is then empty.
    bool readable = false;
    // 40 lower-case hexadecimal digits.
    QString hash;
    // Differs from the stored fingerprint, or none is stored.
    bool changed = false;
    // In listing order.
    QList<ScannedFile> files;
    // Readable subfolders and ones that vanished while being tested.
    QStringList subdirectories;
    // Subfolders that exist but cannot be read: neither walked nor pruned.
    QStringList unreadableSubdirectories;
};

// Lists one folder level (never descending), keeps its readable media files
// and fingerprints their names, sizes and modification seconds. It reads file
// metadata only and writes nothing; the importer stores the fingerprint.
// Runs on the thread that owns the database connection.
class DirectoryHasher
{
public:
    using ReadableTest = std::function<bool(const QFileInfo &)>;

    explicit DirectoryHasher(MediaLibraryDatabase *database);

    HashOutcome inspect(const QString &directoryId, const QString &relativePath, const QString &absolutePath) const;

    // SHA-1 over the files sorted by name (UTF-16 code units, case-sensitive):
    // name, NUL, size, NUL, modified, LF for each. Order of the list given
    // does not matter.
    static QString computeHash(const QList<ScannedFile> &files);

    // Empty when none is stored or it cannot be read.
    QString storedHash(const QString &directoryId, const QString &relativePath) const;

    // Replaces the file system's answer to "may this be read?". The process
    // may run with rights that read everything; tests use this to stand for a
    // denied folder or file.
    void setReadableTest(ReadableTest test);

private:
    bool readable(const QFileInfo &info) const;

    MediaLibraryDatabase *m_database;
    ReadableTest m_readableTest;
};
