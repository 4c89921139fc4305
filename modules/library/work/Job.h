#pragma once

#include "modules/library/work/ScannedFile.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One unit of library background work. A plain value: it is copied into the
// queue, out of it, and across threads (registered as "Job" and "QList<Job>").
struct Job
{
    enum Kind : quint32 {
        ImportDirectory = 0,
        HashDirectory = 1,
        Thumbnail = 2,
        Analyze = 3,
        Playability = 4,
        Optimize = 5,
    };

    quint32 kind = ImportDirectory;
    // Folder levels (import and hash).
    QString directoryId;
    QString relativePath;
    QString absolutePath;
    // Import only: what the hash step found, and the fingerprint to store.
    QList<ScannedFile> files;
    QString hash;
    // Per-entry work.
    QString entryId;
    QString filePath;
    bool userRequested = false;
    // Imports that already failed.
    qint32 attempts = 0;

    // "<length in UTF-16 units>:<text>", so keys made of several parts can
    // never run into each other.
    static QString lengthPrefixed(const QString &text);

    // Equal for the same work whoever asked for it: kind plus folder level, or
    // kind plus entry. Paths, origin and attempts are not part of it.
    QString dedupKey() const;

    // What the screens show while the job runs.
    QString label() const;

    bool isIndexing() const { return kind == ImportDirectory || kind == HashDirectory; }

    // Registers the names "Job" and "QList<Job>" for queued calls; any number
    // of calls.
    static void registerMetaTypes();
};

Q_DECLARE_METATYPE(Job)
