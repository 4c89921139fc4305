// Which file plays for an entry, single files taken into the library, and the
// requests for background work handed to the work service.

#include "modules/library/MediaLibraryManager.h"

#include "modules/library/models/DirectoryMapping.h"
#include "modules/library/models/MediaDirectory.h"
#include "modules/library/models/MediaEntry.h"

#include "ManagerTestSupport.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace library_test;

namespace {

class MediaPathsTest : public ManagerTest
{
protected:
    QString folder(const QString &name, const QString &relative)
    {
        std::unique_ptr<MediaDirectory> directory(manager()->createDirectory(name, makeFolder(relative)));
        EXPECT_TRUE(directory);
        return directory ? directory->id() : QString();
    }

    // A folder mapped only on another computer, with one entry in it.
    QString entryInFolderMappedElsewhere()
    {
        MediaDirectory directory;
        directory.setName(QStringLiteral("Elsewhere"));
        DirectoryMapping mapping;
        mapping.id = QStringLiteral("map-b");
        mapping.deviceName = QStringLiteral("console-b");
        mapping.path = makeFolder(QStringLiteral("elsewhere"));
        directory.setMappings({mapping});
        EXPECT_TRUE(directory.save(db()));
        MediaEntry entry;
        entry.setDirectoryId(directory.id());
        entry.setRelativePath(QStringLiteral("song.wav"));
        entry.setFilename(QStringLiteral("song.wav"));
        EXPECT_TRUE(entry.save(db()));
        return entry.id();
    }

    QString optimizeState(const QString &id) const
    {
        return scalar(QStringLiteral("SELECT optimize_state FROM media_entries WHERE id = '%1'").arg(id)).toString();
    }

    std::unique_ptr<MediaEntry> entry(const QString &id) const
    {
        return std::unique_ptr<MediaEntry>(MediaEntry::load(db(), id));
    }

    RecordingWorkService *attachService()
    {
        m_service = std::make_unique<RecordingWorkService>(&log);
        manager()->setWorkService(m_service.get());
        return m_service.get();
    }

    std::unique_ptr<RecordingWorkService> m_service;
};

TEST_F(MediaPathsTest, SameFileImportedTwiceIsOneEntryAnnouncedAndQueuedOnce)
{
    attachService();
    const QString media = folder(QStringLiteral("Media"), QStringLiteral("media"));
    log.take();
    const QString file = makeFile(QStringLiteral("media/clips/goal.MP4"), 300);

    const QString id = manager()->importFile(file);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaAdded ") + id, QStringLiteral("mediaCountChanged"),
                                       QStringLiteral("service enqueueUserRequested %1 %2 visual").arg(id, file)}));
    const auto stored = entry(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->directoryId(), media);
    EXPECT_EQ(stored->relativePath(), QStringLiteral("clips/goal.MP4"));
    EXPECT_EQ(stored->filename(), QStringLiteral("goal.MP4"));
    EXPECT_EQ(stored->mediaType(), MediaEntry::Video);
    EXPECT_EQ(stored->fileSize(), 300);
    EXPECT_EQ(stored->fileModified().toSecsSinceEpoch(), QFileInfo(file).lastModified().toSecsSinceEpoch());
    EXPECT_EQ(stored->analysisStatus(), MediaEntry::Pending);

    EXPECT_EQ(manager()->importFile(file), id);
    EXPECT_EQ(manager()->importFile(path(QStringLiteral("media/clips/../clips/goal.MP4"))), id);
    EXPECT_EQ(log.take(), QStringList());
    EXPECT_EQ(manager()->mediaCount(), 1);

    // Kinds follow the scanner's lists; an audio entry is not visual.
    const struct
    {
        const char *file;
        MediaEntry::MediaType type;
        const char *kind;
    } kinds[] = {
        {"media/crowd.png", MediaEntry::Image, "visual"},
        {"media/horn.Wav", MediaEntry::Audio, "audio"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.file);
        const QString kindFile = makeFile(QString::fromLatin1(k.file));
        const QString kindId = manager()->importFile(kindFile);
        ASSERT_FALSE(kindId.isEmpty());
        EXPECT_EQ(entry(kindId)->mediaType(), k.type);
        EXPECT_EQ(log.take().last(),
                  QStringLiteral("service enqueueUserRequested %1 %2 %3").arg(kindId, kindFile, QLatin1String(k.kind)));
    }
}

// Each file goes under the library folder that holds it most closely, with
// its path below that folder; a file outside every folder keeps its path.
TEST_F(MediaPathsTest, ImportFilesEachFileUnderTheClosestFolderThatHoldsIt)
{
    const QString outer = folder(QStringLiteral("Outer"), QStringLiteral("lib"));
    const QString inner = folder(QStringLiteral("Inner"), QStringLiteral("lib/jingles"));
    // Mapped elsewhere only: never holds anything here.
    entryInFolderMappedElsewhere();
    const QString outside = QDir::cleanPath(path(QStringLiteral("loose/x.wav")));

    const struct
    {
        const char *name;
        QString file;
        QString given;
        QString directoryId;
        QString relativePath;
    } cases[] = {
        {"in the outer folder", QStringLiteral("lib/a.wav"), {}, outer, QStringLiteral("a.wav")},
        {"in the nested folder", QStringLiteral("lib/jingles/sub/b.wav"), {}, inner, QStringLiteral("sub/b.wav")},
        {"a parent step cleaned first", QStringLiteral("lib/b.wav"), path(QStringLiteral("lib/jingles/../b.wav")),
         outer, QStringLiteral("b.wav")},
        {"a name that begins with two dots", QStringLiteral("lib/..intro.mp3"), {}, outer,
         QStringLiteral("..intro.mp3")},
        {"a folder whose name begins with two dots", QStringLiteral("lib/..old/c.wav"), {}, outer,
         QStringLiteral("..old/c.wav")},
        {"outside every folder", QStringLiteral("loose/x.wav"), path(QStringLiteral("loose/./x.wav")), QString(),
         outside},
        {"beside a folder with a longer name", QStringLiteral("lib2/d.wav"), {}, QString(),
         QDir::cleanPath(path(QStringLiteral("lib2/d.wav")))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeFile(c.file);
        const QString id = manager()->importFile(c.given.isEmpty() ? path(c.file) : c.given);
        ASSERT_FALSE(id.isEmpty());
        const auto stored = entry(id);
        EXPECT_EQ(stored->directoryId(), c.directoryId);
        EXPECT_EQ(stored->relativePath(), c.relativePath);
        EXPECT_EQ(manager()->resolveOriginalPath(id), QDir::cleanPath(path(c.file)));
        // Found again by the same place.
        EXPECT_EQ(manager()->importFile(path(c.file)), id);
    }
}

TEST_F(MediaPathsTest, ImportTakesOnlyExistingMediaFiles)
{
    attachService();
    folder(QStringLiteral("Media"), QStringLiteral("media"));
    makeFile(QStringLiteral("media/notes.txt"));
    makeFile(QStringLiteral("media/noextension"));
    makeFolder(QStringLiteral("media/album.mp3"));
    log.take();

    for (const char *given : {"media", "media/album.mp3", "media/notes.txt", "media/noextension", "media/gone.wav"}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(manager()->importFile(path(QString::fromLatin1(given))), QString());
    }
    EXPECT_EQ(log.take(), QStringList());
    EXPECT_EQ(manager()->mediaCount(), 0);
}

TEST_F(MediaPathsTest, PlayPathIsTheOptimizedCopyOnlyWhileItWasMadeForTheOriginalAsItIs)
{
    folder(QStringLiteral("Media"), QStringLiteral("media"));
    const QString original = makeFile(QStringLiteral("media/clip.mov"), 512);
    const QString id = manager()->importFile(original);
    ASSERT_FALSE(id.isEmpty());
    const qint64 modified = QFileInfo(original).lastModified().toSecsSinceEpoch();
    const QString current = path(QStringLiteral("optimized/%1-512-%2.mov").arg(id).arg(modified));
    const QString stale = path(QStringLiteral("optimized/%1-100-%2.mov").arg(id).arg(modified));
    const auto recordCopy = [&](const QString &copy) {
        exec(QStringLiteral("UPDATE media_entries SET optimized_path = '%1', optimize_state = 'done' WHERE id = '%2'")
                 .arg(copy, id));
    };

    EXPECT_EQ(manager()->resolveMediaPath(id), original);
    recordCopy(current);
    EXPECT_EQ(manager()->resolveMediaPath(id), original) << "the copy is not on disk";
    makeFile(QStringLiteral("optimized/%1-512-%2.mov").arg(id).arg(modified));
    EXPECT_EQ(manager()->resolveMediaPath(id), current);
    EXPECT_EQ(manager()->resolveOriginalPath(id), original);

    makeFile(QStringLiteral("optimized/%1-100-%2.mov").arg(id).arg(modified));
    recordCopy(stale);
    EXPECT_EQ(manager()->resolveMediaPath(id), original) << "the copy was made for another size";

    recordCopy(current);
    makeFile(QStringLiteral("media/clip.mov"), 600);
    EXPECT_EQ(manager()->resolveMediaPath(id), original) << "the original changed since";
    QFile::remove(original);
    EXPECT_EQ(manager()->resolveMediaPath(id), original) << "the original is missing";

    EXPECT_EQ(manager()->resolveMediaPath(QStringLiteral("no-such-entry")), QString());
    EXPECT_EQ(manager()->resolveOriginalPath(QStringLiteral("no-such-entry")), QString());
}

TEST_F(MediaPathsTest, EntriesWithoutAPathHereResolveToNothingAndOfflineOnesToTheirPlace)
{
    // No path on this computer: nothing, rather than a file in the working
    // directory.
    const QString elsewhere = entryInFolderMappedElsewhere();
    EXPECT_EQ(manager()->resolveOriginalPath(elsewhere), QString());
    EXPECT_EQ(manager()->resolveMediaPath(elsewhere), QString());

    // Mapped here but unreachable now: the would-be path.
    const QString media = folder(QStringLiteral("Media"), QStringLiteral("media"));
    const QString id = manager()->importFile(makeFile(QStringLiteral("media/song.wav")));
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(QDir(path(QStringLiteral("media"))).removeRecursively());
    EXPECT_EQ(manager()->resolveOriginalPath(id), path(QStringLiteral("media/song.wav")));
    EXPECT_EQ(manager()->resolveMediaPath(id), path(QStringLiteral("media/song.wav")));

    // An entry whose folder row is gone (removed by another connection
    // that did not cascade) has no place at all.
    exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    exec(QStringLiteral("DELETE FROM directories WHERE id = '%1'").arg(media));
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    EXPECT_EQ(manager()->resolveOriginalPath(id), QString());
}

TEST_F(MediaPathsTest, WorkRequestsNeedAServiceAndAFolderReachableHere)
{
    folder(QStringLiteral("Media"), QStringLiteral("media"));
    const QString clip = makeFile(QStringLiteral("media/clip.mp4"));
    const QString id = manager()->importFile(clip);
    const QString loose = makeFile(QStringLiteral("loose/song.wav"));
    const QString looseId = manager()->importFile(loose);
    ASSERT_FALSE(id.isEmpty() || looseId.isEmpty());
    log.take();

    // No service: nothing is asked and nothing stored.
    manager()->requestOptimize(id);
    manager()->requestPlaybackCheck(id);
    manager()->requestReanalyze(id);
    EXPECT_EQ(manager()->retryFailedAnalyses(), 0);
    EXPECT_EQ(log.take(), QStringList());
    EXPECT_EQ(optimizeState(id), QString());

    RecordingWorkService *service = attachService();
    manager()->requestOptimize(id);
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaUpdated ") + id,
                                       QStringLiteral("service requestOptimize %1 %2").arg(id, clip)}));
    EXPECT_EQ(optimizeState(id), QStringLiteral("queued"));
    manager()->requestPlaybackCheck(id);
    manager()->requestReanalyze(id);
    manager()->requestReanalyze(looseId);
    manager()->requestOptimize(QStringLiteral("no-such-entry"));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("service requestPlaybackCheck %1 %2").arg(id, clip),
                                       QStringLiteral("service enqueueUserRequested %1 %2 visual").arg(id, clip),
                                       QStringLiteral("service enqueueUserRequested %1 %2 audio").arg(looseId, loose)}));

    // While the optimize runs, the worker records its end; the manager
    // stays quiet.
    service->optimizeRunning = true;
    manager()->cancelOptimize(id);
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("service cancelOptimize ") + id}));
    EXPECT_EQ(optimizeState(id), QStringLiteral("queued"));
    // Only queued: the request is withdrawn in the store.
    service->optimizeRunning = false;
    manager()->cancelOptimize(id);
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("service cancelOptimize ") + id, QStringLiteral("mediaUpdated ") + id}));
    EXPECT_EQ(optimizeState(id), QString());
    manager()->cancelOptimize(id);
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("service cancelOptimize ") + id}));

    // The folder goes offline: requests do nothing for its entries.
    ASSERT_TRUE(QDir(path(QStringLiteral("media"))).removeRecursively());
    manager()->requestOptimize(id);
    manager()->requestPlaybackCheck(id);
    manager()->requestReanalyze(id);
    EXPECT_EQ(log.take(), QStringList());
    EXPECT_EQ(optimizeState(id), QString());

    // A service that goes away is forgotten.
    m_service.reset();
    manager()->requestReanalyze(looseId);
    manager()->cancelOptimize(looseId);
    EXPECT_EQ(log.take(), QStringList());
}

TEST_F(MediaPathsTest, RetryingFailedAnalysesRequeuesThemOnlyWhenThereAreAny)
{
    MessageCapture messages;
    attachService();
    exec(QStringLiteral("INSERT INTO media_entries (id, relative_path, filename, media_type, analysis_status, "
                        "analysis_error) VALUES ('a', '/m/a.wav', 'a.wav', 'Audio', 'completed', '')"));
    EXPECT_EQ(manager()->failedAnalysisCount(), 0);
    EXPECT_EQ(manager()->retryFailedAnalyses(), 0);
    EXPECT_EQ(log.take(), QStringList());

    exec(QStringLiteral("INSERT INTO media_entries (id, relative_path, filename, media_type, analysis_status, "
                        "analysis_error) VALUES ('b', '/m/b.wav', 'b.wav', 'Audio', 'failed', 'no audio stream'), "
                        "('c', '/m/c.wav', 'c.wav', 'Audio', 'failed', 'unreadable')"));
    EXPECT_EQ(manager()->failedAnalysisCount(), 2);
    EXPECT_EQ(manager()->retryFailedAnalyses(), 2);
    EXPECT_EQ(log.take(),
              QStringList({QStringLiteral("service enqueuePendingFromDatabase ") + db()->connectionName()}));
    EXPECT_TRUE(messages.texts(QtInfoMsg, QStringLiteral("svl.library.manager"))
                    .contains(QStringLiteral("Re-queued 2 previously failed analysis/analyses")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM media_entries WHERE analysis_status = 'pending' "
                                    "AND analysis_error = ''")).toInt(),
              2);
    EXPECT_EQ(manager()->failedAnalysisCount(), 0);

    exec(QStringLiteral("UPDATE media_entries SET analysis_status = 'failed' WHERE id = 'b'"));
    m_service.reset();
    EXPECT_EQ(manager()->retryFailedAnalyses(), 0);
    EXPECT_EQ(manager()->failedAnalysisCount(), 1);
}

TEST_F(MediaPathsTest, FolderImportsOfTheServiceAreAnnouncedAsCountAndFolderChanges)
{
    RecordingWorkService *service = attachService();
    emit service->directoryImported(QStringLiteral("d1"), 3, 1, 0);
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaCountChanged"), QStringLiteral("directoryUpdated d1")}));
    emit service->directoryImported(QString(), 0, 0, 2);
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaCountChanged")}));
}

} // namespace
