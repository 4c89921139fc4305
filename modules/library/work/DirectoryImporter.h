#pragma once

#include "modules/library/work/Job.h"
#include "modules/library/work/ScannedFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class MediaLibraryDatabase;

// The result of applying one folder level.
struct ImportOutcome
{
    // Applied and committed; when false the counts are 0 and the list empty.
    bool ok = false;
    qint32 added = 0;
    qint32 updated = 0;
    qint32 removed = 0;
    // Background work for the created and updated entries.
    QList<Job> followUpJobs;
    // Absolute paths of the files whose entries were updated: whatever was
    // derived from their old content (a waveform) no longer holds.
    QStringList changedFiles;
};

// Brings the media entries of one folder level in line with what the hasher
// found on disk, and prunes subfolders that vanished. Each call is one
// transaction of its own: a level is applied together with its fingerprint,
// or not at all, so a failed level keeps its old fingerprint and is found
// changed on the next walk. Runs on the thread that owns the connection.
class DirectoryImporter
{
public:
    // With an empty thumbnails folder no thumbnail work is named.
    DirectoryImporter(MediaLibraryDatabase *database, QString thumbnailsFolder);

    ImportOutcome apply(const QString &directoryId, const QString &relativePath, const QString &hash,
                        const QList<ScannedFile> &files);

    // Deletes the entries and fingerprints below every direct subfolder of the
    // level that has a fingerprint but is not among `present` (readable and
    // unreadable subfolders alike). The entries removed; none on failure.
    std::optional<int> pruneVanishedChildren(const QString &directoryId, const QString &relativePath,
                                             const QSet<QString> &present);

private:
    bool usable() const;
    std::optional<int> removeVanished(const QString &directoryId, const QString &relativePath,
                                      const QSet<QString> &seen);
    bool storeHash(const QString &directoryId, const QString &relativePath, const QString &hash);
    bool touchDirectoryLastScanned(const QString &directoryId);
    std::optional<QStringList> staleChildDirectories(const QString &directoryId, const QString &relativePath,
                                                     const QSet<QString> &present);
    std::optional<int> deleteSubtree(const QString &directoryId, const QString &subfolderPath);

    MediaLibraryDatabase *m_database;
    QString m_thumbnailsFolder;
};
