// Imports a generated library folder level by level on one thread, the way
// the library worker does (fingerprint a level, apply it when it changed,
// queue its subfolders), then lets the sqlite3 tool write the same rows into
// a fresh store made by the same migrations. Prints entries per second, the
// peak resident memory growth during the import, whether a second walk
// imports anything, and last the ratio of the two times.
//
// Usage: hvx_bench_library_import <work folder> <audio file> <video file> <image file> [files] [per folder]

#include "modules/core/config/DeviceInfo.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/work/DirectoryHasher.h"
#include "modules/library/work/DirectoryImporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQueue>
#include <QSet>
#include <QTextStream>
#include <QUuid>

#include <cstdio>
#include <memory>

namespace {

// From /proc/self/status, in kB; -1 when unknown.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets the peak resident size start again from the present one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct WalkResult
{
    int levels = 0;
    int importedLevels = 0;
    int added = 0;
    bool ok = true;
    qint64 inspectNs = 0;
    qint64 applyNs = 0;
};

// Breadth first, one level per step, as the worker's hash jobs go.
WalkResult walk(DirectoryHasher &hasher, DirectoryImporter &importer, const QString &directoryId, const QString &root)
{
    WalkResult result;
    QQueue<QString> levels;
    levels.enqueue(QString());
    while (!levels.isEmpty()) {
        const QString relative = levels.dequeue();
        const QString absolute = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
        QElapsedTimer step;
        step.start();
        const HashOutcome outcome = hasher.inspect(directoryId, relative, absolute);
        result.inspectNs += step.nsecsElapsed();
        ++result.levels;
        if (!outcome.readable)
            continue;
        step.restart();
        if (outcome.changed) {
            const ImportOutcome imported = importer.apply(directoryId, relative, outcome.hash, outcome.files);
            result.ok = result.ok && imported.ok;
            result.added += imported.added;
            ++result.importedLevels;
        }
        QSet<QString> present(outcome.subdirectories.cbegin(), outcome.subdirectories.cend());
        for (const QString &locked : outcome.unreadableSubdirectories)
            present.insert(locked);
        if (!importer.pruneVanishedChildren(directoryId, relative, present))
            result.ok = false;
        result.applyNs += step.nsecsElapsed();
        for (const QString &child : outcome.subdirectories)
            levels.enqueue(child);
    }
    return result;
}

QString sqlText(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool makeStore(const QString &path)
{
    MediaLibraryDatabase database(path);
    if (!database.initialize())
        return false;
    return database.executeQuery(QStringLiteral("INSERT INTO directories (id, name) VALUES ('d1', 'Bench')"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: %s <work folder> <audio> <video> <image> [files] [per folder]\n", argv[0]);
        return 2;
    }
    const QString work = args.at(1);
    const QStringList sources{args.at(2), args.at(3), args.at(4)};
    const int fileCount = args.size() > 5 ? args.at(5).toInt() : 2000;
    const int perFolder = args.size() > 6 ? args.at(6).toInt() : 40;
    DeviceInfo::setDeviceNameOverride(QStringLiteral("bench"));

    QDir(work).removeRecursively();
    const QString root = work + QStringLiteral("/library");
    if (!QDir().mkpath(root)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(root));
        return 1;
    }
    // Copies of the three real files under audio, video and image names.
    QList<QPair<QString, QString>> rows; // relative path, media type
    for (int i = 0; i < fileCount; ++i) {
        const QString folder = QStringLiteral("folder%1").arg(i / perFolder, 3, 10, QLatin1Char('0'));
        const int kind = i % 3;
        const QString name = QStringLiteral("item%1.%2").arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(QStringList{QStringLiteral("wav"), QStringLiteral("mp4"), QStringLiteral("png")}
                                          .at(kind));
        QDir().mkpath(root + QLatin1Char('/') + folder);
        const QString relative = folder + QLatin1Char('/') + name;
        if (!QFile::copy(sources.at(kind), root + QLatin1Char('/') + relative)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(sources.at(kind)));
            return 1;
        }
        rows.append({relative, QStringList{QStringLiteral("Audio"), QStringLiteral("Video"), QStringLiteral("Image")}
                                   .at(kind)});
    }

    const QString ours = work + QStringLiteral("/arena.db");
    const QString peer = work + QStringLiteral("/peer.db");
    if (!makeStore(ours) || !makeStore(peer)) {
        std::fprintf(stderr, "cannot make the stores\n");
        return 1;
    }

    MediaLibraryDatabase database(ours);
    if (!database.initialize())
        return 1;
    DirectoryHasher hasher(&database);
    DirectoryImporter importer(&database, work + QStringLiteral("/thumbnails"));

    resetPeak();
    const qint64 rssBefore = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const WalkResult first = walk(hasher, importer, QStringLiteral("d1"), root);
    const qint64 importNs = timer.nsecsElapsed();
    const qint64 peakGrowthKb = statusKb("VmHWM") - rssBefore;
    const WalkResult second = walk(hasher, importer, QStringLiteral("d1"), root);

    // The peer: the same rows in one transaction through the sqlite3 tool.
    const QString script = work + QStringLiteral("/peer.sql");
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QTextStream out(&file);
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
        out << "BEGIN;\n";
        for (const auto &[relative, type] : rows) {
            const QFileInfo info(root + QLatin1Char('/') + relative);
            out << "INSERT INTO media_entries (id, directory_id, relative_path, filename, media_type, file_size, "
                   "file_modified, analysis_status, created_at, updated_at) VALUES ("
                << sqlText(QUuid::createUuid().toString(QUuid::WithoutBraces)) << ", 'd1', " << sqlText(relative)
                << ", " << sqlText(info.fileName()) << ", " << sqlText(type) << ", " << info.size() << ", "
                << sqlText(info.lastModified().toString(Qt::ISODate)) << ", "
                << (type == QLatin1String("Image") ? "'completed'" : "'pending'") << ", " << sqlText(now) << ", "
                << sqlText(now) << ");\n";
        }
        out << "COMMIT;\n";
    }
    QProcess sqlite;
    timer.restart();
    sqlite.start(QStringLiteral("sqlite3"), {peer, QStringLiteral(".read ") + script});
    const bool peerOk = sqlite.waitForFinished(-1) && sqlite.exitStatus() == QProcess::NormalExit
                        && sqlite.exitCode() == 0;
    const qint64 peerNs = timer.nsecsElapsed();
    if (!peerOk) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", sqlite.readAllStandardError().constData());
        return 1;
    }

    const double importSeconds = static_cast<double>(importNs) / 1e9;
    std::printf("levels walked: %d, imported: %d, entries added: %d%s\n", first.levels, first.importedLevels,
                first.added, first.ok ? "" : " (with failures)");
    std::printf("import: %.1f ms, %.0f entries per second\n", importSeconds * 1000.0, first.added / importSeconds);
    std::printf("of which fingerprinting: %.1f ms, applying and pruning: %.1f ms\n",
                static_cast<double>(first.inspectNs) / 1e6, static_cast<double>(first.applyNs) / 1e6);
    std::printf("sqlite3 CLI, same rows in one transaction: %.1f ms\n", static_cast<double>(peerNs) / 1e6);
    std::printf("peak resident memory growth during the import: %.1f MB\n", static_cast<double>(peakGrowthKb) / 1024.0);
    std::printf("second walk of the unchanged folder: %d level(s) imported, %d entries added\n",
                second.importedLevels, second.added);
    std::printf("import time ratio to sqlite3 CLI: %.2f\n",
                static_cast<double>(importNs) / static_cast<double>(peerNs));
    return first.ok && first.added == fileCount && second.importedLevels == 0 ? 0 : 1;
}
