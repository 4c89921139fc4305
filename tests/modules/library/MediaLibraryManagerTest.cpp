// The media library manager: opening, the default categories, the recovery of
// cut-off analyses, the empty answers before it opens, and the signals that
// follow each store change.

#include "modules/library/MediaLibraryManager.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/library/models/CuePoint.h"
#include "modules/library/models/CueSet.h"
#include "modules/library/models/MediaDirectory.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/library/models/Tag.h"
#include "modules/library/models/TagCategory.h"

#include "ManagerTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace library_test;

namespace {

const QString kManagerCategory = QStringLiteral("svl.library.manager");

QStringList categoryRows(const QSqlDatabase &db)
{
    QStringList rows;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT sort_order, name, color FROM tag_categories ORDER BY sort_order, name"));
    while (query.next())
        rows << QStringLiteral("%1 %2 %3").arg(query.value(0).toString(), query.value(1).toString(),
                                               query.value(2).toString());
    return rows;
}

const QStringList kDefaultCategoryRows = {
    QStringLiteral("0 Genre #0181c9"), QStringLiteral("1 Mood #48b95e"),   QStringLiteral("2 Usage #f6a125"),
    QStringLiteral("3 Tempo #ec1941"), QStringLiteral("4 Era #00aef3"),    QStringLiteral("5 Custom #cccccc"),
};

// A store prepared before the manager opens it: made by the migrations, then
// changed by one statement list.
class ManagerOpeningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DeviceInfo::setDeviceNameOverride(kThisComputer);
    }
    void TearDown() override
    {
        ConfigManager::setStorageLocationOverride(QString());
        DeviceInfo::setDeviceNameOverride(std::nullopt);
    }

    QString storePath() const { return dir.filePath(QStringLiteral("arena.db")); }

    void prepare(const std::function<void(QSqlDatabase &)> &change) const
    {
        MediaLibraryDatabase setup(storePath());
        ASSERT_TRUE(setup.initialize());
        QSqlDatabase db = setup.database();
        change(db);
    }

    QTemporaryDir dir{persistence_test::scratchTemplate()};
};

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
}

TEST_F(ManagerOpeningTest, DefaultCategoriesGoOnlyIntoAStoreWithoutAnyOnceOlderDataIsIn)
{
    const struct
    {
        const char *name;
        std::function<void(QSqlDatabase &)> prepare;
        QStringList categories;
    } cases[] = {
        {"no active venue", [](QSqlDatabase &) {}, kDefaultCategoryRows},
        {"older data imported",
         [](QSqlDatabase &db) {
             ASSERT_TRUE(seedTopology(db));
             run(db, QStringLiteral("UPDATE arena_settings SET legacy_imported = 1"));
         },
         kDefaultCategoryRows},
        {"older data still to come", [](QSqlDatabase &db) { ASSERT_TRUE(seedTopology(db)); }, {}},
        {"one category already there",
         [](QSqlDatabase &db) {
             run(db, QStringLiteral("INSERT INTO tag_categories (id, name, color, sort_order) "
                                    "VALUES ('c1', 'Crowd', '#123456', 7)"));
         },
         {QStringLiteral("7 Crowd #123456")}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(storePath());
        prepare(c.prepare);

        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            MediaLibraryManager manager;
            QSignalSpy announced(&manager, &MediaLibraryManager::tagCountChanged);
            ASSERT_TRUE(manager.initialize(storePath()));
            EXPECT_EQ(categoryRows(manager.libraryDatabase()->database()), c.categories);
            EXPECT_EQ(announced.count(), 0);
        }
    }
}

TEST_F(ManagerOpeningTest, OpeningSetsCutOffAnalysesBackToPendingAndAnnouncesOnce)
{
    prepare([](QSqlDatabase &db) {
        run(db, QStringLiteral("INSERT INTO media_entries (id, relative_path, filename, media_type, analysis_status) "
                               "VALUES ('a', '/m/a.wav', 'a.wav', 'Audio', 'analyzing'), "
                               "('b', '/m/b.wav', 'b.wav', 'Audio', 'failed'), "
                               "('c', '/m/c.wav', 'c.wav', 'Audio', 'completed')"));
    });

    MessageCapture messages;
    MediaLibraryManager manager;
    QSignalSpy initialized(&manager, &MediaLibraryManager::initializedChanged);
    ASSERT_TRUE(manager.initialize(storePath()));
    ASSERT_TRUE(manager.initialize(storePath()));
    ASSERT_TRUE(manager.initialize());
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_TRUE(manager.isInitialized());
    EXPECT_EQ(manager.libraryDatabase()->databasePath(), storePath());

    QSqlQuery query(manager.libraryDatabase()->database());
    query.exec(QStringLiteral("SELECT id, analysis_status FROM media_entries ORDER BY id"));
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString();
    EXPECT_EQ(rows, QStringList({QStringLiteral("a pending"), QStringLiteral("b failed"),
                                 QStringLiteral("c completed")}));
    EXPECT_EQ(messages.texts(QtInfoMsg, kManagerCategory),
              QStringList({QStringLiteral("Reset 1 stuck analysis entries to pending"),
                           QStringLiteral("Media library manager initialized")}));
}

TEST_F(ManagerOpeningTest, FailedOpeningLeavesTheManagerClosedUntilALaterCallSucceeds)
{
    MessageCapture messages;
    MediaLibraryManager manager;
    QSignalSpy initialized(&manager, &MediaLibraryManager::initializedChanged);

    EXPECT_FALSE(manager.initialize(QStringLiteral("/proc/hvx-no-such-folder/arena.db")));
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.libraryDatabase(), nullptr);
    EXPECT_EQ(initialized.count(), 0);
    EXPECT_TRUE(messages.texts(QtCriticalMsg, kManagerCategory)
                    .contains(QStringLiteral("Failed to initialize media library database")));

    // Without a path: arena.db in the data folder, which is made first.
    const QString folder = dir.filePath(QStringLiteral("data/nested"));
    ConfigManager::setStorageLocationOverride(folder);
    ASSERT_TRUE(manager.initialize());
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(manager.libraryDatabase()->databasePath(), folder + QStringLiteral("/arena.db"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/arena.db")));
}

// Nothing can reach a store before the manager opens one: every operation
// gives its empty answer, announces nothing, and the save operations say why.
TEST_F(ManagerOpeningTest, BeforeOpeningEveryOperationIsEmptyAndSilent)
{
    ConfigManager::setStorageLocationOverride(dir.filePath(QStringLiteral("untouched")));
    MessageCapture messages;
    MediaLibraryManager manager;
    EventLog log;
    log.watch(&manager);
    RecordingWorkService service(&log);
    manager.setWorkService(&service);
    MediaDirectory directory;
    MediaEntry entry;
    TagCategory category;
    Tag tag;
    CueSet cueSet;
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    out.close();

    const struct
    {
        const char *name;
        std::function<bool()> empty;
    } operations[] = {
        {"isInitialized", [&] { return !manager.isInitialized(); }},
        {"counts", [&] { return manager.mediaCount() + manager.directoryCount() + manager.tagCount() == 0; }},
        {"libraryDatabase", [&] { return manager.libraryDatabase() == nullptr; }},
        {"createDirectory", [&] { return !manager.createDirectory(QStringLiteral("A"), dir.path()); }},
        {"getDirectory", [&] { return !manager.getDirectory(QStringLiteral("d")); }},
        {"getAllDirectories", [&] { return manager.getAllDirectories().isEmpty(); }},
        {"saveDirectory", [&] { return !manager.saveDirectory(&directory); }},
        {"deleteDirectory", [&] { return !manager.deleteDirectory(QStringLiteral("d")); }},
        {"getMediaEntry", [&] { return !manager.getMediaEntry(QStringLiteral("m")); }},
        {"getMediaEntriesByDirectory", [&] { return manager.getMediaEntriesByDirectory(QStringLiteral("d")).isEmpty(); }},
        {"findMediaByPath", [&] { return !manager.findMediaByPath(QStringLiteral("d"), QStringLiteral("a.wav")); }},
        {"saveMediaEntry", [&] { return !manager.saveMediaEntry(&entry); }},
        {"deleteMediaEntry", [&] { return !manager.deleteMediaEntry(QStringLiteral("m")); }},
        {"searchMedia", [&] { return manager.searchMedia(QStringLiteral("a")).isEmpty(); }},
        {"getMediaByTags", [&] { return manager.getMediaByTags({QStringLiteral("t")}).isEmpty(); }},
        {"createTagCategory", [&] { return !manager.createTagCategory(QStringLiteral("Crowd")); }},
        {"getTagCategory", [&] { return !manager.getTagCategory(QStringLiteral("c")); }},
        {"getAllTagCategories", [&] { return manager.getAllTagCategories().isEmpty(); }},
        {"deleteTagCategory", [&] { return !manager.deleteTagCategory(QStringLiteral("c")); }},
        {"createTag", [&] { return !manager.createTag(QStringLiteral("c"), QStringLiteral("Loud")); }},
        {"getTag", [&] { return !manager.getTag(QStringLiteral("t")); }},
        {"getTagsByCategory", [&] { return manager.getTagsByCategory(QStringLiteral("c")).isEmpty(); }},
        {"getAllTags", [&] { return manager.getAllTags().isEmpty(); }},
        {"deleteTag", [&] { return !manager.deleteTag(QStringLiteral("t")); }},
        {"addTagToMedia", [&] { return !manager.addTagToMedia(QStringLiteral("t"), QStringLiteral("m")); }},
        {"removeTagFromMedia", [&] { return !manager.removeTagFromMedia(QStringLiteral("t"), QStringLiteral("m")); }},
        {"getTagsForMedia", [&] { return manager.getTagsForMedia(QStringLiteral("m")).isEmpty(); }},
        {"tagUsageCounts", [&] { return manager.tagUsageCounts().isEmpty(); }},
        {"categoryUsageCounts", [&] { return manager.categoryUsageCounts().isEmpty(); }},
        {"tagCountsForMedia", [&] { return manager.tagCountsForMedia({QStringLiteral("m")}).isEmpty(); }},
        {"createCueSet", [&] { return !manager.createCueSet(QStringLiteral("m"), QStringLiteral("Main")); }},
        {"getCueSet", [&] { return !manager.getCueSet(QStringLiteral("s")); }},
        {"getCueSetsForMedia", [&] { return manager.getCueSetsForMedia(QStringLiteral("m")).isEmpty(); }},
        {"getDefaultCueSet", [&] { return !manager.getDefaultCueSet(QStringLiteral("m")); }},
        {"saveCueSet", [&] { return !manager.saveCueSet(&cueSet); }},
        {"addCueSet", [&] { return !manager.addCueSet(&cueSet); }},
        {"createCuePoint", [&] { return !manager.createCuePoint(QStringLiteral("s")); }},
        {"deleteCueSet", [&] { return !manager.deleteCueSet(QStringLiteral("s")); }},
        {"setDefaultCueSet", [&] { return !manager.setDefaultCueSet(QStringLiteral("s")); }},
        {"saveTagCategory", [&] { return !manager.saveTagCategory(&category); }},
        {"saveTag", [&] { return !manager.saveTag(&tag); }},
        {"resolveMediaPath", [&] { return manager.resolveMediaPath(QStringLiteral("m")).isEmpty(); }},
        {"resolveOriginalPath", [&] { return manager.resolveOriginalPath(QStringLiteral("m")).isEmpty(); }},
        {"importFile", [&] { return manager.importFile(file).isEmpty(); }},
        {"work requests",
         [&] {
             manager.requestOptimize(QStringLiteral("m"));
             manager.cancelOptimize(QStringLiteral("m"));
             manager.requestPlaybackCheck(QStringLiteral("m"));
             manager.requestReanalyze(QStringLiteral("m"));
             return true;
         }},
        {"retryFailedAnalyses", [&] { return manager.retryFailedAnalyses() == 0; }},
        {"failedAnalysisCount", [&] { return manager.failedAnalysisCount() == 0; }},
    };
    for (const auto &operation : operations)
        EXPECT_TRUE(operation.empty()) << operation.name;

    EXPECT_EQ(log.events(), QStringList());
    EXPECT_TRUE(manager.children().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("untouched"))));
    EXPECT_EQ(messages.texts(QtWarningMsg, kManagerCategory),
              QStringList({
                  QStringLiteral("Cannot create directory: manager not initialized"),
                  QStringLiteral("Cannot save directory: manager not initialized or directory is null"),
                  QStringLiteral("Cannot save media entry: manager not initialized or entry is null"),
                  QStringLiteral("Cannot save cue set: manager not initialized or cue set is null"),
                  QStringLiteral("Cannot add cue set: manager not initialized or cue set is null"),
                  QStringLiteral("Cannot create cue point: manager not initialized"),
                  QStringLiteral("Cannot save tag category: manager not initialized or category is null"),
                  QStringLiteral("Cannot save tag: manager not initialized or tag is null"),
              }));
    EXPECT_TRUE(messages.texts(QtWarningMsg, kModelCategory).isEmpty());
}

class MediaLibraryManagerTest : public ManagerTest
{
protected:
    QString addEntry(const QString &id, const QString &filename, const QString &title = {},
                     const QString &artist = {}, const QString &album = {})
    {
        QSqlQuery query(db()->database());
        query.prepare(QStringLiteral("INSERT INTO media_entries (id, relative_path, filename, media_type, title, "
                                     "artist, album) VALUES (?, ?, ?, 'Audio', ?, ?, ?)"));
        for (const QString &value : {id, QStringLiteral("/m/") + filename, filename, title, artist, album})
            query.addBindValue(value);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        return id;
    }
};

// One walk through the library's life: every change announces itself, in
// order, after the store already holds it.
TEST_F(MediaLibraryManagerTest, EachStoreChangeIsAnnouncedInOrder)
{
    const QString folderPath = makeFolder(QStringLiteral("media"));
    std::unique_ptr<MediaDirectory> directory(manager()->createDirectory(QStringLiteral("Media"), folderPath));
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->parent(), manager());
    const QString d = directory->id();
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("directoryAdded ") + d, QStringLiteral("directoryCountChanged")}));
    EXPECT_EQ(manager()->directoryCount(), 1);

    directory->setName(QStringLiteral("Music"));
    ASSERT_TRUE(manager()->saveDirectory(directory.get()));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("directoryUpdated ") + d}));

    const QString mediaId = manager()->importFile(makeFile(QStringLiteral("media/goal.wav")));
    ASSERT_FALSE(mediaId.isEmpty());
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaAdded ") + mediaId, QStringLiteral("mediaCountChanged")}));

    std::unique_ptr<TagCategory> category(manager()->createTagCategory(QStringLiteral("Crowd"), QStringLiteral("#112233")));
    ASSERT_TRUE(category);
    std::unique_ptr<Tag> tag(manager()->createTag(category->id(), QStringLiteral("Loud")));
    ASSERT_TRUE(tag);
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("tagCategoryAdded ") + category->id(),
                                       QStringLiteral("tagAdded ") + tag->id(), QStringLiteral("tagCountChanged")}));

    // A receiver connected directly already finds the link in the store.
    QStringList seenInStore;
    const QMetaObject::Connection peek = QObject::connect(
        manager(), &MediaLibraryManager::mediaUpdated, manager(),
        [&](const QString &id) { seenInStore = manager()->getTagsForMedia(id); });
    ASSERT_TRUE(manager()->addTagToMedia(tag->id(), mediaId));
    QObject::disconnect(peek);
    EXPECT_EQ(seenInStore, QStringList({tag->id()}));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaUpdated ") + mediaId,
                                       QStringLiteral("mediaTagsChanged ") + mediaId}));
    ASSERT_TRUE(manager()->removeTagFromMedia(tag->id(), mediaId));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaUpdated ") + mediaId,
                                       QStringLiteral("mediaTagsChanged ") + mediaId}));

    tag->setColor(QStringLiteral("#ffffff"));
    ASSERT_TRUE(manager()->saveTag(tag.get()));
    category->setSortOrder(3);
    ASSERT_TRUE(manager()->saveTagCategory(category.get()));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("tagUpdated ") + tag->id(),
                                       QStringLiteral("tagCategoryUpdated ") + category->id()}));

    std::unique_ptr<MediaEntry> entry(manager()->getMediaEntry(mediaId));
    ASSERT_TRUE(entry);
    entry->setTitle(QStringLiteral("Goal"));
    ASSERT_TRUE(manager()->saveMediaEntry(entry.get()));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaUpdated ") + mediaId}));

    manager()->openInLibrary(mediaId, QStringLiteral("cues"));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("openInLibraryRequested %1 cues").arg(mediaId)}));

    ASSERT_TRUE(manager()->deleteTag(tag->id()));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("tagRemoved ") + tag->id(), QStringLiteral("tagCountChanged")}));
    ASSERT_TRUE(manager()->deleteTagCategory(category->id()));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("tagCategoryRemoved ") + category->id(),
                                       QStringLiteral("tagCountChanged")}));

    // Unknown ids change nothing and announce nothing.
    EXPECT_FALSE(manager()->deleteDirectory(QStringLiteral("no-such-folder")));
    EXPECT_FALSE(manager()->deleteMediaEntry(QStringLiteral("no-such-entry")));
    EXPECT_FALSE(manager()->deleteTag(QStringLiteral("no-such-tag")));
    EXPECT_FALSE(manager()->deleteTagCategory(QStringLiteral("no-such-category")));
    EXPECT_FALSE(manager()->deleteCueSet(QStringLiteral("no-such-set")));
    EXPECT_FALSE(manager()->setDefaultCueSet(QStringLiteral("no-such-set")));
    EXPECT_FALSE(manager()->addTagToMedia(QStringLiteral("no-such-tag"), mediaId));
    EXPECT_EQ(log.take(), QStringList());

    ASSERT_TRUE(manager()->deleteDirectory(d));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("directoryRemoved ") + d, QStringLiteral("directoryCountChanged"),
                                       QStringLiteral("mediaCountChanged")}));
    EXPECT_EQ(manager()->mediaCount(), 0);

    const QString loose = addEntry(QStringLiteral("loose"), QStringLiteral("loose.wav"));
    ASSERT_TRUE(manager()->deleteMediaEntry(loose));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("mediaRemoved loose"), QStringLiteral("mediaCountChanged")}));
}

// A store that refuses a change: the operation answers false or null and
// announces nothing.
TEST_F(MediaLibraryManagerTest, RefusedStoreChangesAnnounceNothing)
{
    const QString mediaId = addEntry(QStringLiteral("m1"), QStringLiteral("a.wav"));
    std::unique_ptr<TagCategory> category(manager()->createTagCategory(QStringLiteral("Crowd")));
    std::unique_ptr<Tag> tag(manager()->createTag(category->id(), QStringLiteral("Loud")));
    std::unique_ptr<CueSet> cueSet(manager()->createCueSet(mediaId, QStringLiteral("Main")));
    std::unique_ptr<MediaDirectory> directory(manager()->createDirectory(QStringLiteral("A"), path(QStringLiteral("a"))));
    std::unique_ptr<MediaEntry> entry(manager()->getMediaEntry(mediaId));
    ASSERT_TRUE(category && tag && cueSet && directory && entry);
    log.take();

    const struct
    {
        const char *name;
        QString refusal;
        std::function<bool()> refused;
    } cases[] = {
        {"a second category of one name", {},
         [&] { return !manager()->createTagCategory(QStringLiteral("Crowd")); }},
        {"a second tag of one name in a category", {},
         [&] { return !manager()->createTag(category->id(), QStringLiteral("Loud")); }},
        {"a tag of no category", {},
         [&] { return !manager()->createTag(QStringLiteral("no-such-category"), QStringLiteral("Loud")); }},
        {"a tag on no entry", {}, [&] { return !manager()->addTagToMedia(tag->id(), QStringLiteral("no-such-entry")); }},
        {"a cue set on no entry", {},
         [&] { return !manager()->createCueSet(QStringLiteral("no-such-entry"), QStringLiteral("Main")); }},
        {"a directory the store refuses", QStringLiteral("directories"),
         [&] { return !manager()->createDirectory(QStringLiteral("B"), path(QStringLiteral("b"))); }},
        {"a folder the store keeps", QStringLiteral("directories"),
         [&] { return !manager()->deleteDirectory(directory->id()); }},
        {"an entry the store keeps", QStringLiteral("media_entries"),
         [&] { return !manager()->deleteMediaEntry(mediaId); }},
        {"an entry the store refuses", QStringLiteral("media_entries"),
         [&] { return !manager()->saveMediaEntry(entry.get()); }},
        {"a tag the store keeps", QStringLiteral("tags"), [&] { return !manager()->deleteTag(tag->id()); }},
        {"a category the store keeps", QStringLiteral("tag_categories"),
         [&] { return !manager()->deleteTagCategory(category->id()); }},
        {"a link the store keeps", QStringLiteral("media_tags"),
         [&] { return !manager()->removeTagFromMedia(tag->id(), mediaId); }},
        {"a cue set the store refuses", QStringLiteral("cue_sets"), [&] { return !manager()->saveCueSet(cueSet.get()); }},
        {"a cue set the store keeps", QStringLiteral("cue_sets"),
         [&] { return !manager()->deleteCueSet(cueSet->id()); }},
        {"a default the store refuses", QStringLiteral("cue_sets"),
         [&] { return !manager()->setDefaultCueSet(cueSet->id()); }},
    };
    ASSERT_TRUE(manager()->addTagToMedia(tag->id(), mediaId));
    log.take();

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.refusal.isEmpty()) {
            for (const char *when : {"INSERT", "UPDATE", "DELETE"})
                exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                         .arg(c.refusal, QLatin1String(when)));
        }
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(log.take(), QStringList());
        if (!c.refusal.isEmpty()) {
            for (const char *when : {"INSERT", "UPDATE", "DELETE"})
                exec(QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(c.refusal, QLatin1String(when)));
        }
    }
}

TEST_F(MediaLibraryManagerTest, FirstCueSetOfAnEntryIsItsDefaultAndStaysTheOnlyOne)
{
    const QString mediaId = addEntry(QStringLiteral("m1"), QStringLiteral("a.wav"));
    std::unique_ptr<CueSet> first(manager()->createCueSet(mediaId, QStringLiteral("Main")));
    std::unique_ptr<CueSet> second(manager()->createCueSet(mediaId, QStringLiteral("Short")));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isDefault());
    EXPECT_FALSE(second->isDefault());
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("cueSetAdded ") + first->id(),
                                       QStringLiteral("cueSetAdded ") + second->id()}));

    std::unique_ptr<CuePoint> point(manager()->createCuePoint(second->id()));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->cueSetId(), second->id());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM cue_points")).toInt(), 0);

    ASSERT_TRUE(manager()->setDefaultCueSet(second->id()));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("cueSetUpdated ") + second->id()}));
    std::unique_ptr<CueSet> chosen(manager()->getDefaultCueSet(mediaId));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id(), second->id());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM cue_sets WHERE is_default = 1")).toInt(), 1);

    // Deleting the default makes no other set the default.
    ASSERT_TRUE(manager()->deleteCueSet(second->id()));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("cueSetRemoved ") + second->id()}));
    EXPECT_EQ(manager()->getDefaultCueSet(mediaId), nullptr);
    const QList<CueSet *> left = manager()->getCueSetsForMedia(mediaId);
    ASSERT_EQ(left.size(), 1);
    EXPECT_FALSE(left.first()->isDefault());
    qDeleteAll(left);

    // A set the caller made stays the caller's.
    CueSet own;
    own.setMediaId(mediaId);
    own.setName(QStringLiteral("Own"));
    ASSERT_TRUE(manager()->addCueSet(&own));
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("cueSetAdded ") + own.id()}));
    EXPECT_EQ(own.parent(), nullptr);
}

TEST_F(MediaLibraryManagerTest, SearchMatchesFileNameTitleArtistOrAlbumAnywhereIgnoringAsciiCase)
{
    addEntry(QStringLiteral("e1"), QStringLiteral("kickoff.wav"));
    addEntry(QStringLiteral("e2"), QStringLiteral("b.wav"), QStringLiteral("Final Whistle"));
    addEntry(QStringLiteral("e3"), QStringLiteral("a.wav"), {}, QStringLiteral("The Kickers"));
    addEntry(QStringLiteral("e4"), QStringLiteral("c.wav"), {}, {}, QStringLiteral("Stadium Anthems"));
    addEntry(QStringLiteral("e5"), QStringLiteral("d_e.wav"));

    const struct
    {
        const char *query;
        QStringList filenames;
    } cases[] = {
        {"", {}},
        {"KICK", {QStringLiteral("a.wav"), QStringLiteral("kickoff.wav")}},
        {"whistle", {QStringLiteral("b.wav")}},
        {"anthem", {QStringLiteral("c.wav")}},
        {".wav", {QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav"), QStringLiteral("d_e.wav"),
                  QStringLiteral("kickoff.wav")}},
        {"nothing like it", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const QList<MediaEntry *> found = manager()->searchMedia(QString::fromUtf8(c.query));
        QStringList names;
        for (MediaEntry *entry : found) {
            names << entry->filename();
            EXPECT_EQ(entry->parent(), manager());
        }
        qDeleteAll(found);
        EXPECT_EQ(names, c.filenames);
    }

    const QList<MediaEntry *> limited = manager()->searchMedia(QStringLiteral(".wav"), 2);
    EXPECT_EQ(limited.size(), 2);
    qDeleteAll(limited);
}

TEST_F(MediaLibraryManagerTest, TagFilterAndCountsReadTheLinks)
{
    for (const char *id : {"e1", "e2", "e3"})
        addEntry(QString::fromLatin1(id), QString::fromLatin1(id) + QStringLiteral(".wav"));
    // The store already holds the default categories.
    std::unique_ptr<TagCategory> mood(manager()->createTagCategory(QStringLiteral("Feel")));
    std::unique_ptr<TagCategory> era(manager()->createTagCategory(QStringLiteral("Decade")));
    ASSERT_TRUE(mood && era);
    std::unique_ptr<Tag> loud(manager()->createTag(mood->id(), QStringLiteral("Loud")));
    std::unique_ptr<Tag> calm(manager()->createTag(mood->id(), QStringLiteral("Calm")));
    std::unique_ptr<Tag> eighties(manager()->createTag(era->id(), QStringLiteral("80s")));
    std::unique_ptr<Tag> unused(manager()->createTag(era->id(), QStringLiteral("90s")));
    ASSERT_TRUE(loud && calm && eighties && unused);
    const QList<std::pair<Tag *, const char *>> links = {
        {loud.get(), "e1"}, {loud.get(), "e2"}, {eighties.get(), "e1"}, {eighties.get(), "e3"}, {calm.get(), "e1"},
    };
    for (const auto &[tag, media] : links)
        ASSERT_TRUE(manager()->addTagToMedia(tag->id(), QString::fromLatin1(media)));

    const auto idsOf = [](const QList<MediaEntry *> &entries) {
        QStringList ids;
        for (MediaEntry *entry : entries)
            ids << entry->id();
        qDeleteAll(entries);
        ids.sort();
        return ids;
    };
    EXPECT_EQ(idsOf(manager()->getMediaByTags({loud->id(), eighties->id()})), QStringList({QStringLiteral("e1")}));
    EXPECT_EQ(idsOf(manager()->getMediaByTags({loud->id()})), QStringList({QStringLiteral("e1"), QStringLiteral("e2")}));
    EXPECT_EQ(idsOf(manager()->getMediaByTags({loud->id(), unused->id()})), QStringList());
    EXPECT_EQ(idsOf(manager()->getMediaByTags({})), QStringList());

    const QVariantMap usage = manager()->tagUsageCounts();
    EXPECT_EQ(usage, QVariantMap({{loud->id(), 2}, {eighties->id(), 2}, {calm->id(), 1}}));
    EXPECT_FALSE(usage.contains(unused->id()));
    EXPECT_EQ(manager()->categoryUsageCounts(), (QHash<QString, int>{{mood->id(), 2}, {era->id(), 2}}));

    QStringList tagIds = manager()->getTagsForMedia(QStringLiteral("e1"));
    tagIds.sort();
    QStringList expected{loud->id(), calm->id(), eighties->id()};
    expected.sort();
    EXPECT_EQ(tagIds, expected);
}

// The bulk panel may count over thousands of entries; the ids go to the store
// in chunks and the chunks' counts add up.
TEST_F(MediaLibraryManagerTest, TagCountsForManyEntriesAddUpOverChunks)
{
    std::unique_ptr<TagCategory> mood(manager()->createTagCategory(QStringLiteral("Feel")));
    ASSERT_TRUE(mood);
    std::unique_ptr<Tag> every(manager()->createTag(mood->id(), QStringLiteral("Every")));
    std::unique_ptr<Tag> across(manager()->createTag(mood->id(), QStringLiteral("Across")));
    std::unique_ptr<Tag> last(manager()->createTag(mood->id(), QStringLiteral("Last")));
    QStringList ids;
    ASSERT_TRUE(db()->beginTransaction());
    for (int i = 0; i < 1200; ++i) {
        const QString id = QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0'));
        ids << id;
        exec(QStringLiteral("INSERT INTO media_entries (id, relative_path, filename, media_type) "
                            "VALUES ('%1', '/m/%1.wav', '%1.wav', 'Audio')").arg(id));
        exec(QStringLiteral("INSERT INTO media_tags (media_id, tag_id) VALUES ('%1', '%2')").arg(id, every->id()));
        if (i >= 498 && i <= 501)
            exec(QStringLiteral("INSERT INTO media_tags (media_id, tag_id) VALUES ('%1', '%2')").arg(id, across->id()));
        if (i == 1199)
            exec(QStringLiteral("INSERT INTO media_tags (media_id, tag_id) VALUES ('%1', '%2')").arg(id, last->id()));
    }
    ASSERT_TRUE(db()->commitTransaction());

    EXPECT_EQ(manager()->tagCountsForMedia(ids),
              (QHash<QString, int>{{every->id(), 1200}, {across->id(), 4}, {last->id(), 1}}));
    EXPECT_EQ(manager()->tagCountsForMedia(ids.mid(0, 499) + QStringList{QStringLiteral("no-such-entry")}),
              (QHash<QString, int>{{every->id(), 499}, {across->id(), 1}}));
    EXPECT_TRUE(manager()->tagCountsForMedia({}).isEmpty());
}

TEST_F(MediaLibraryManagerTest, AnnouncedImportsNameEachRowThenTheCounts)
{
    const struct
    {
        const char *name;
        QStringList directories;
        QStringList media;
        QStringList events;
    } cases[] = {
        {"entries only", {}, {QStringLiteral("m1"), QStringLiteral("m2")},
         {QStringLiteral("mediaAdded m1"), QStringLiteral("mediaAdded m2"), QStringLiteral("mediaCountChanged")}},
        {"folders and entries", {QStringLiteral("d1")}, {QStringLiteral("m1")},
         {QStringLiteral("directoryAdded d1"), QStringLiteral("mediaAdded m1"), QStringLiteral("directoryCountChanged"),
          QStringLiteral("mediaCountChanged")}},
        {"nothing", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        manager()->announceImported(c.directories, c.media);
        EXPECT_EQ(log.take(), c.events);
    }
}

} // namespace
