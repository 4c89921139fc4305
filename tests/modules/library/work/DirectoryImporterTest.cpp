#include "modules/library/models/MediaEntry.h"
#include "modules/library/playability/PlayabilityStore.h"
#include "modules/library/work/DirectoryHasher.h"
#include "modules/library/work/DirectoryImporter.h"

#include "IndexingTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace library_test;

namespace {

const QString kD1 = QStringLiteral("d1");

// "<kind> <file name>" for each job, in order.
QStringList describe(const QList<Job> &jobs)
{
    static const char *const names[] = {"Import", "Hash", "Thumbnail", "Analyze", "Playability", "Optimize"};
    QStringList lines;
    for (const Job &job : jobs) {
        lines << QStringLiteral("%1 %2").arg(QLatin1String(job.kind < 6 ? names[job.kind] : "?"),
                                             job.filePath.mid(job.filePath.lastIndexOf(QLatin1Char('/')) + 1));
        EXPECT_FALSE(job.userRequested);
        EXPECT_FALSE(job.entryId.isEmpty());
    }
    return lines;
}

class DirectoryImporterTest : public LibraryFolderTest
{
protected:
    void SetUp() override
    {
        LibraryFolderTest::SetUp();
        hasher = std::make_unique<DirectoryHasher>(db());
        importer = std::make_unique<DirectoryImporter>(db(), path(QStringLiteral("thumbnails")));
    }

    // What the worker does for one changed level: inspect it, then apply it.
    ImportOutcome walk(const QString &relativePath)
    {
        const HashOutcome level = hasher->inspect(kD1, relativePath, absolute(relativePath));
        EXPECT_TRUE(level.readable);
        return importer->apply(kD1, relativePath, level.hash, level.files);
    }

    QString storedHash(const QString &relativePath) const { return hasher->storedHash(kD1, relativePath); }

    QStringList entryPaths() const
    {
        return column(QStringLiteral("SELECT relative_path FROM media_entries ORDER BY relative_path"));
    }

    QStringList hashRows() const
    {
        return column(QStringLiteral("SELECT relative_path FROM library_hashes ORDER BY relative_path"));
    }

    // An entry row placed directly, for levels the test does not walk.
    void addEntry(const QString &id, const QString &relativePath) const
    {
        exec(QStringLiteral("INSERT INTO media_entries (id, directory_id, relative_path, filename) "
                            "VALUES ('%1', 'd1', '%2', 'f')")
                 .arg(id, relativePath));
    }

    void addHashRow(const QString &relativePath) const
    {
        exec(QStringLiteral("INSERT INTO library_hashes VALUES ('d1', '%1', 'old', 1)").arg(relativePath));
    }

    std::unique_ptr<DirectoryHasher> hasher;
    std::unique_ptr<DirectoryImporter> importer;
};

TEST_F(DirectoryImporterTest, NewFilesBecomeEntriesWithTheirFollowUpWork)
{
    writeFile(QStringLiteral("goal.mp4"), 100, 1000);
    writeFile(QStringLiteral("anthem.wav"), 200, 2000);
    writeFile(QStringLiteral("logo.png"), 300, 3000);

    const struct
    {
        const char *thumbnails;
        QStringList jobs;
    } cases[] = {
        {"/data/thumbnails",
         {"Analyze anthem.wav", "Thumbnail goal.mp4", "Playability goal.mp4", "Analyze goal.mp4", "Thumbnail logo.png",
          "Playability logo.png"}},
        {"", {"Analyze anthem.wav", "Playability goal.mp4", "Analyze goal.mp4", "Playability logo.png"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thumbnails);
        exec(QStringLiteral("DELETE FROM media_entries"));
        exec(QStringLiteral("DELETE FROM library_hashes"));
        exec(QStringLiteral("UPDATE directories SET last_scanned = NULL"));
        DirectoryImporter thisImporter(db(), QLatin1String(c.thumbnails));
        const HashOutcome level = hasher->inspect(kD1, QString(), root());
        // A fixed order makes the job list comparable; the importer keeps the order it is given.
        QList<ScannedFile> files = level.files;
        std::sort(files.begin(), files.end(),
                  [](const ScannedFile &a, const ScannedFile &b) { return a.fileName < b.fileName; });

        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const ImportOutcome outcome = thisImporter.apply(kD1, QString(), level.hash, files);
        ASSERT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.added, 3);
        EXPECT_EQ(outcome.updated, 0);
        EXPECT_EQ(outcome.removed, 0);
        EXPECT_EQ(describe(outcome.followUpJobs), c.jobs);

        EXPECT_EQ(storedHash(QString()), level.hash);
        EXPECT_GE(scalar(QStringLiteral("SELECT last_scanned FROM library_hashes")).toLongLong(), before);
        EXPECT_TRUE(QDateTime::fromString(scalar(QStringLiteral("SELECT last_scanned FROM directories")).toString(),
                                          Qt::ISODate)
                        .isValid());
    }

    const QStringList rows = column(QStringLiteral(
        "SELECT relative_path || ' ' || filename || ' ' || media_type || ' ' || analysis_status || ' ' || file_size "
        "FROM media_entries ORDER BY relative_path"));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("anthem.wav anthem.wav Audio pending 200"),
                                 QStringLiteral("goal.mp4 goal.mp4 Video pending 100"),
                                 QStringLiteral("logo.png logo.png Image completed 300")}));
    std::unique_ptr<MediaEntry> goal(MediaEntry::findByPath(db(), kD1, QStringLiteral("goal.mp4")));
    ASSERT_TRUE(goal);
    EXPECT_EQ(goal->fileModified().toSecsSinceEpoch(), 1000);

    // Walking the unchanged level again changes and names nothing.
    const ImportOutcome again = walk(QString());
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.added + again.updated + again.removed, 0);
    EXPECT_TRUE(again.followUpJobs.isEmpty());
}

TEST_F(DirectoryImporterTest, AChangedFileKeepsWhatTheOperatorGaveIt)
{
    writeFile(QStringLiteral("goal.mp4"), 100, 1000);
    writeFile(QStringLiteral("logo.png"), 300, 3000);
    ASSERT_TRUE(walk(QString()).ok);
    std::unique_ptr<MediaEntry> goal(MediaEntry::findByPath(db(), kD1, QStringLiteral("goal.mp4")));
    std::unique_ptr<MediaEntry> logo(MediaEntry::findByPath(db(), kD1, QStringLiteral("logo.png")));
    ASSERT_TRUE(goal && logo);
    const QString goalId = goal->id();

    exec(QStringLiteral("INSERT INTO tag_categories (id, name) VALUES ('c1', 'Sponsors')"));
    exec(QStringLiteral("INSERT INTO tags (id, category_id, name) VALUES ('t1', 'c1', 'Main')"));
    exec(QStringLiteral("INSERT INTO media_tags VALUES ('%1', 't1')").arg(goalId));
    exec(QStringLiteral("INSERT INTO cue_sets (id, media_id, name) VALUES ('cs1', '%1', 'Intro')").arg(goalId));
    exec(QStringLiteral("UPDATE media_entries SET analysis_status = 'completed', title = 'Goal!', "
                        "optimize_state = 'done', optimized_path = '/o/x.mov'"));
    playability::StoredVerdict verdict;
    verdict.path = QStringLiteral("CpuDecode");
    for (const QString &id : {goalId, logo->id()})
        ASSERT_TRUE(playability_store::storeVerdict(db(), id, verdict, QDateTime::currentDateTime()));

    // Same size, same second: not a change, even with new contents.
    writeFile(QStringLiteral("goal.mp4"), 100, 1000);
    EXPECT_EQ(walk(QString()).updated, 0);

    writeFile(QStringLiteral("goal.mp4"), 150, 1000);
    writeFile(QStringLiteral("logo.png"), 300, 3001);
    const ImportOutcome outcome = walk(QString());
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(outcome.updated, 2);
    QStringList jobs = describe(outcome.followUpJobs);
    jobs.sort();
    EXPECT_EQ(jobs, (QStringList{QStringLiteral("Analyze goal.mp4"), QStringLiteral("Playability goal.mp4"),
                                 QStringLiteral("Playability logo.png"), QStringLiteral("Thumbnail goal.mp4"),
                                 QStringLiteral("Thumbnail logo.png")}));

    goal.reset(MediaEntry::load(db(), goalId));
    ASSERT_TRUE(goal);
    EXPECT_EQ(goal->mediaType(), MediaEntry::Video);
    EXPECT_EQ(goal->fileSize(), 150);
    EXPECT_EQ(goal->title(), QStringLiteral("Goal!"));
    EXPECT_EQ(goal->analysisStatus(), MediaEntry::Pending);
    EXPECT_TRUE(goal->playbackPath().isEmpty());
    EXPECT_EQ(goal->optimizeState(), QStringLiteral("done")) << "the verdict goes, the copy's record stays";
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM media_tags WHERE media_id = '%1'").arg(goalId)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM cue_sets WHERE media_id = '%1'").arg(goalId)).toInt(), 1);
    logo.reset(MediaEntry::load(db(), logo->id()));
    EXPECT_EQ(logo->analysisStatus(), MediaEntry::Completed);
    EXPECT_TRUE(logo->playbackPath().isEmpty());
}

TEST_F(DirectoryImporterTest, OnlyEntriesDirectlyAtTheLevelCanVanish)
{
    writeFile(QStringLiteral("anthem.wav"), 1, 1);
    writeFile(QStringLiteral("goal.mp4"), 1, 1);
    writeFile(QStringLiteral("locked.wav"), 1, 1);
    writeFile(QStringLiteral("intros/walkon.mp3"), 1, 1);
    ASSERT_TRUE(walk(QString()).ok);
    ASSERT_TRUE(walk(QStringLiteral("intros")).ok);

    removeFile(QStringLiteral("goal.mp4"));
    // Present but unreadable counts as gone.
    hasher->setReadableTest([this](const QFileInfo &info) {
        return info.absoluteFilePath() != absolute(QStringLiteral("locked.wav"));
    });
    const ImportOutcome top = walk(QString());
    ASSERT_TRUE(top.ok);
    EXPECT_EQ(top.removed, 2);
    EXPECT_EQ(entryPaths(), (QStringList{QStringLiteral("anthem.wav"), QStringLiteral("intros/walkon.mp3")}));

    removeFile(QStringLiteral("intros/walkon.mp3"));
    const ImportOutcome intros = walk(QStringLiteral("intros"));
    EXPECT_EQ(intros.removed, 1);
    EXPECT_EQ(entryPaths(), QStringList{QStringLiteral("anthem.wav")});
    // An emptied level keeps a fingerprint: that of nothing.
    EXPECT_EQ(storedHash(QStringLiteral("intros")), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
}

TEST_F(DirectoryImporterTest, FolderNamesAreMatchedExactlyNotAsPatterns)
{
    addEntry(QStringLiteral("e1"), QStringLiteral("abc/x.wav"));
    addEntry(QStringLiteral("e2"), QStringLiteral("a%_/y.wav"));
    addEntry(QStringLiteral("e3"), QStringLiteral("a%_/deeper/z.wav"));
    addEntry(QStringLiteral("e4"), QStringLiteral("a%_x.wav"));

    // The level "a%_" is now empty on disk.
    const ImportOutcome level = importer->apply(kD1, QStringLiteral("a%_"), QStringLiteral("h"), {});
    ASSERT_TRUE(level.ok);
    EXPECT_EQ(level.removed, 1);
    EXPECT_EQ(entryPaths(), (QStringList{QStringLiteral("a%_/deeper/z.wav"), QStringLiteral("a%_x.wav"),
                                         QStringLiteral("abc/x.wav")}));

    addHashRow(QStringLiteral("abc"));
    addHashRow(QStringLiteral("a%_/deeper"));
    const std::optional<int> pruned = importer->pruneVanishedChildren(kD1, QString(), {QStringLiteral("abc")});
    ASSERT_TRUE(pruned);
    EXPECT_EQ(*pruned, 1);
    EXPECT_EQ(entryPaths(), (QStringList{QStringLiteral("a%_x.wav"), QStringLiteral("abc/x.wav")}));
    EXPECT_EQ(hashRows(), QStringList{QStringLiteral("abc")});
}

TEST_F(DirectoryImporterTest, AFailureInTheMiddleLeavesNothingOfTheLevel)
{
    writeFile(QStringLiteral("old.wav"), 1, 1);
    ASSERT_TRUE(walk(QString()).ok);
    const QString oldHash = storedHash(QString());
    removeFile(QStringLiteral("old.wav"));
    for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        writeFile(QLatin1String(name), 1, 1);
    // The third new row of this import is refused.
    exec(QStringLiteral("CREATE TEMP TRIGGER third_insert_fails BEFORE INSERT ON media_entries "
                        "WHEN (SELECT count(*) FROM media_entries) >= 3 BEGIN SELECT RAISE(ABORT, 'full'); END"));

    MessageCapture messages;
    const HashOutcome level = hasher->inspect(kD1, QString(), root());
    const ImportOutcome outcome = importer->apply(kD1, QString(), level.hash, level.files);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.added + outcome.updated + outcome.removed, 0);
    EXPECT_TRUE(outcome.followUpJobs.isEmpty());
    EXPECT_EQ(entryPaths(), QStringList{QStringLiteral("old.wav")});
    EXPECT_EQ(storedHash(QString()), oldHash);
    EXPECT_TRUE(messages.texts(QtWarningMsg, kScannerCategory)
                    .contains(QStringLiteral("Failed to save entry: %1").arg(level.files.at(2).relativePath)));

    // The next walk finds the level changed and, with room again, applies it.
    exec(QStringLiteral("DROP TRIGGER third_insert_fails"));
    EXPECT_TRUE(hasher->inspect(kD1, QString(), root()).changed);
    EXPECT_EQ(walk(QString()).added, 4);

    // Without a usable store nothing is tried and nothing said.
    MessageCapture quiet;
    EXPECT_FALSE(DirectoryImporter(nullptr, QString()).apply(kD1, QString(), QStringLiteral("h"), level.files).ok);
    MediaLibraryDatabase closed(path(QStringLiteral("closed.db")));
    EXPECT_FALSE(DirectoryImporter(&closed, QString()).apply(kD1, QString(), QStringLiteral("h"), {}).ok);
    EXPECT_FALSE(DirectoryImporter(&closed, QString()).pruneVanishedChildren(kD1, QString(), {}));
    EXPECT_TRUE(quiet.allWarnings().isEmpty());
}

TEST_F(DirectoryImporterTest, VanishedSubfoldersArePrunedAtAnyDepth)
{
    for (const char *file : {"keep/a.wav", "gone/b.wav", "gone/deeper/c.wav", "gone/deeper/still/d.wav",
                             "locked/e.wav", "nohash/f.wav"})
        addEntry(QLatin1String(file), QLatin1String(file));
    for (const char *level : {"keep", "gone", "gone/deeper", "gone/deeper/still", "locked", "gonesibling"})
        addHashRow(QLatin1String(level));

    // "locked" exists but cannot be read: the hasher puts it among the present.
    MessageCapture messages;
    const std::optional<int> removed =
        importer->pruneVanishedChildren(kD1, QString(), {QStringLiteral("keep"), QStringLiteral("locked")});
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 3);
    EXPECT_EQ(entryPaths(), (QStringList{QStringLiteral("keep/a.wav"), QStringLiteral("locked/e.wav"),
                                         QStringLiteral("nohash/f.wav")}))
        << "a folder without its own fingerprint row is never pruned";
    EXPECT_EQ(hashRows(), (QStringList{QStringLiteral("keep"), QStringLiteral("locked")}));
    EXPECT_EQ(messages.texts(QtInfoMsg, kScannerCategory),
              QStringList{QStringLiteral("Pruned vanished subdirectories under <root> — directories: 2 entries removed: 3")});

    // Below the root only that level's direct subfolders are candidates.
    addHashRow(QStringLiteral("keep/old"));
    addEntry(QStringLiteral("k1"), QStringLiteral("keep/old/x.wav"));
    EXPECT_EQ(importer->pruneVanishedChildren(kD1, QStringLiteral("keep"), {}), std::optional<int>(1));
    EXPECT_EQ(hashRows(), (QStringList{QStringLiteral("keep"), QStringLiteral("locked")}));
}

TEST_F(DirectoryImporterTest, APruneWithNothingStaleOpensNoTransaction)
{
    addHashRow(QStringLiteral("keep"));
    addHashRow(QStringLiteral("gone"));
    // A transaction already open makes any attempt to begin another fail,
    // which is how opening one shows.
    ASSERT_TRUE(db()->beginTransaction());
    MessageCapture messages;
    EXPECT_EQ(importer->pruneVanishedChildren(kD1, QString(), {QStringLiteral("keep"), QStringLiteral("gone")}),
              std::optional<int>(0));
    EXPECT_TRUE(messages.allWarnings().isEmpty());

    EXPECT_FALSE(importer->pruneVanishedChildren(kD1, QString(), {QStringLiteral("keep")}));
    const QStringList refused = messages.texts(QtWarningMsg, kScannerCategory);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.at(0).startsWith(QStringLiteral("Could not begin prune transaction for")));
    ASSERT_TRUE(db()->rollbackTransaction());
    EXPECT_EQ(hashRows(), (QStringList{QStringLiteral("gone"), QStringLiteral("keep")}));

    // A failing delete rolls the whole prune back.
    exec(QStringLiteral("CREATE TEMP TRIGGER keep_hashes BEFORE DELETE ON library_hashes "
                        "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    addEntry(QStringLiteral("g1"), QStringLiteral("gone/x.wav"));
    MessageCapture failure;
    EXPECT_FALSE(importer->pruneVanishedChildren(kD1, QString(), {QStringLiteral("keep")}));
    EXPECT_EQ(entryPaths(), QStringList{QStringLiteral("gone/x.wav")});
    const QStringList warnings = failure.texts(QtWarningMsg, kScannerCategory);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.at(0).startsWith(QStringLiteral("Failed to delete hashes under gone:")));
}

} // namespace
