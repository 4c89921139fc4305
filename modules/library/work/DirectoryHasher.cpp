#include "modules/library/work/DirectoryHasher.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/LibraryValues.h"
#include "modules/library/scanning/MediaScanner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

DirectoryHasher::DirectoryHasher(MediaLibraryDatabase *database)
    : m_database(database)
{
}

void DirectoryHasher::setReadableTest(ReadableTest test)
{
    m_readableTest = std::move(test);
}

bool DirectoryHasher::readable(const QFileInfo &info) const
{
    return m_readableTest ? m_readableTest(info) : info.isReadable();
}

HashOutcome DirectoryHasher::inspect(const QString &directoryId, const QString &relativePath,
                                     const QString &absolutePath) const
{
    HashOutcome outcome;
    const QFileInfo folder(absolutePath);
    if (!folder.isDir() || !readable(folder)) {
        qCInfo(svlLibraryScanner).noquote() << "Directory not readable, skipping:" << absolutePath;
        return outcome;
    }
    outcome.readable = true;

    int unreadable = 0;
    QDirIterator files(absolutePath, QDir::Files | QDir::NoDotAndDotDot);
    while (files.hasNext()) {
        files.next();
        const QFileInfo info = files.fileInfo();
        if (!readable(info)) {
            ++unreadable;
            continue;
        }
        const QString name = info.fileName();
        if (!MediaScanner::isAudioFile(name) && !MediaScanner::isVideoFile(name) && !MediaScanner::isImageFile(name))
            continue;
        outcome.files.append(ScannedFile{name, library::joinRelative(relativePath, name), info.absoluteFilePath(),
                                         info.size(), info.lastModified().toSecsSinceEpoch()});
    }
    if (unreadable > 0)
        qCWarning(svlLibraryScanner).noquote()
            << "Skipped" << unreadable << "unreadable file(s) in" << absolutePath;

    QDirIterator folders(absolutePath, QDir::Dirs | QDir::NoDotAndDotDot);
    while (folders.hasNext()) {
        folders.next();
        // Tested afresh: it may have gone since it was listed.
        QFileInfo subfolder(folders.filePath());
        const QString childPath = library::joinRelative(relativePath, subfolder.fileName());
        if (!subfolder.exists() || readable(subfolder)) {
            outcome.subdirectories.append(childPath);
        } else {
            outcome.unreadableSubdirectories.append(childPath);
            qCWarning(svlLibraryScanner).noquote()
                << "Subdirectory not readable, preserving existing rows rather than pruning:"
                << subfolder.absoluteFilePath();
        }
    }

    outcome.hash = computeHash(outcome.files);
    outcome.changed = outcome.hash != storedHash(directoryId, relativePath);
    return outcome;
}

QString DirectoryHasher::computeHash(const QList<ScannedFile> &files)
{
    QList<const ScannedFile *> sorted;
    sorted.reserve(files.size());
    for (const ScannedFile &file : files)
        sorted.append(&file);
    // QString's operator< compares UTF-16 code units, so "B" sorts before "a".
    std::sort(sorted.begin(), sorted.end(),
              [](const ScannedFile *a, const ScannedFile *b) { return a->fileName < b->fileName; });

    QCryptographicHash sha1(QCryptographicHash::Sha1);
    const char zero = '\0';
    for (const ScannedFile *file : sorted) {
        sha1.addData(file->fileName.toUtf8());
        sha1.addData(QByteArrayView(&zero, 1));
        sha1.addData(QByteArray::number(file->size));
        sha1.addData(QByteArrayView(&zero, 1));
        sha1.addData(QByteArray::number(file->modified));
        sha1.addData(QByteArrayView("\n", 1));
    }
    return QString::fromLatin1(sha1.result().toHex());
}

QString DirectoryHasher::storedHash(const QString &directoryId, const QString &relativePath) const
{
    if (!m_database || !m_database->isInitialized())
        return QString();
    QSqlQuery query(m_database->database());
    query.prepare(QStringLiteral("SELECT hash FROM library_hashes WHERE directory_id = :directory_id "
                                 "AND relative_path = :relative_path"));
    query.bindValue(QStringLiteral(":directory_id"), directoryId);
    query.bindValue(QStringLiteral(":relative_path"), library::textValue(relativePath));
    if (!query.exec()) {
        qCWarning(svlLibraryScanner).noquote() << "library_hashes lookup failed:" << query.lastError().text();
        return QString();
    }
    return query.next() ? query.value(0).toString() : QString();
}
