#include "modules/library/models/MediaEntry.h"

#include "LibraryTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace library_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const QDateTime kLongAgo = QDateTime(QDate(2020, 1, 1), QTime(8, 0, 0));

// An entry with every field the JSON form carries set to something other than
// its default.
std::unique_ptr<MediaEntry> filledEntry(const QString &id)
{
    QJsonObject json{
        {QStringLiteral("id"), id},
        {QStringLiteral("relativePath"), QStringLiteral("/show/intro.mov")},
        {QStringLiteral("filename"), QStringLiteral("intro.mov")},
        {QStringLiteral("mediaType"), QStringLiteral("Video")},
        {QStringLiteral("thumbnailPath"), QStringLiteral("/t/intro_thumb.jpg")},
        {QStringLiteral("fileSize"), 5000000000.0},
        {QStringLiteral("fileModified"), QStringLiteral("2024-05-06T07:08:09")},
        {QStringLiteral("duration"), 12.5},
        {QStringLiteral("sampleRate"), 48000},
        {QStringLiteral("channels"), 2},
        {QStringLiteral("bitrate"), 320000},
        {QStringLiteral("audioCodec"), QStringLiteral("aac")},
        {QStringLiteral("videoWidth"), 1920},
        {QStringLiteral("videoHeight"), 1080},
        {QStringLiteral("frameRate"), 50.0},
        {QStringLiteral("videoCodec"), QStringLiteral("h264")},
        {QStringLiteral("title"), QStringLiteral("Intro")},
        {QStringLiteral("artist"), QStringLiteral("House")},
        {QStringLiteral("album"), QStringLiteral("Season")},
        {QStringLiteral("integratedLufs"), -14.2},
        {QStringLiteral("truePeakDbtp"), -1.1},
        {QStringLiteral("loudnessRange"), 6.5},
        {QStringLiteral("detectedBpm"), 128.0},
        {QStringLiteral("detectedBpmConfidence"), 0.8},
        {QStringLiteral("manualBpm"), 126.0},
        {QStringLiteral("analysisStatus"), QStringLiteral("completed")},
        {QStringLiteral("analysisError"), QStringLiteral("none")},
        {QStringLiteral("lastAnalyzed"), QStringLiteral("2024-05-07T10:00:00")},
        {QStringLiteral("createdAt"), QStringLiteral("2024-05-01T09:00:00")},
        {QStringLiteral("updatedAt"), QStringLiteral("2024-05-02T09:00:00")},
    };
    return std::unique_ptr<MediaEntry>(MediaEntry::fromJson(json));
}

QString json(const MediaEntry &entry)
{
    return QString::fromUtf8(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact));
}

using MediaEntryStoreTest = LibraryStoreTest;

TEST_F(MediaEntryStoreTest, UnmeasuredLoudnessIsStoredAsNullAndReadsAsNaN)
{
    MediaEntry entry;
    entry.setRelativePath(QStringLiteral("/media/a.wav"));
    entry.setFilename(QStringLiteral("a.wav"));
    ASSERT_TRUE(entry.save(db()));

    for (const char *column : {"integrated_lufs", "true_peak_dbtp", "loudness_range"}) {
        EXPECT_TRUE(scalar(QStringLiteral("SELECT %1 IS NULL FROM media_entries").arg(QLatin1String(column))).toBool())
            << column;
    }
    std::unique_ptr<MediaEntry> loaded(MediaEntry::load(db(), entry.id()));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::isnan(loaded->integratedLufs()));
    EXPECT_TRUE(std::isnan(loaded->truePeakDbtp()));
    EXPECT_TRUE(std::isnan(loaded->loudnessRange()));

    const QJsonObject written = loaded->toJson();
    EXPECT_TRUE(written.value(QStringLiteral("integratedLufs")).isNull());
    EXPECT_TRUE(written.value(QStringLiteral("loudnessRange")).isNull());
    EXPECT_FALSE(written.contains(QStringLiteral("fileModified")));
    std::unique_ptr<MediaEntry> again(MediaEntry::fromJson(written));
    EXPECT_TRUE(std::isnan(again->truePeakDbtp()));
}

TEST_F(MediaEntryStoreTest, SavedEntryLoadsWithEveryField)
{
    std::unique_ptr<MediaEntry> entry = filledEntry(QStringLiteral("e1"));
    ASSERT_TRUE(entry->save(db()));
    std::unique_ptr<MediaEntry> loaded(MediaEntry::load(db(), QStringLiteral("e1")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(json(*loaded), json(*entry));
    EXPECT_EQ(loaded->mediaType(), MediaEntry::Video);
    EXPECT_EQ(loaded->videoWidth(), 1920);
    EXPECT_EQ(loaded->fileSize(), 5000000000LL);
    EXPECT_EQ(scalar(QStringLiteral("SELECT directory_id IS NULL FROM media_entries")).toInt(), 1);
}

TEST_F(MediaEntryStoreTest, UpsertKeepsCreationTimeAndPlayabilityColumns)
{
    std::unique_ptr<MediaEntry> entry = filledEntry(QStringLiteral("e1"));
    ASSERT_TRUE(entry->save(db()));
    exec(QStringLiteral(
        "UPDATE media_entries SET created_at = '2019-01-01T00:00:00', playback_path = 'CpuDecode', "
        "playback_reason = 'DecodePathSoftware', playback_detail = 'd', playback_adapter = 'default', "
        "playback_checked_at = '2024-06-01T10:00:00', playback_codec = 'hevc', playback_profile = 'Main 10', "
        "playback_pixel_format = 'yuv420p10le', playback_optimizable = 1, playback_advice = 'a', "
        "optimized_path = '/o/e1-1-2.mov', optimize_state = 'done', optimize_detail = 'ZeroCopy', "
        "optimize_key = '1-2' WHERE id = 'e1'"));
    const QString before = scalar(QStringLiteral(
        "SELECT created_at || '|' || playback_path || playback_reason || playback_detail || playback_adapter || "
        "playback_checked_at || playback_codec || playback_profile || playback_pixel_format || "
        "playback_optimizable || playback_advice || optimized_path || optimize_state || optimize_detail || "
        "optimize_key FROM media_entries")).toString();

    entry->setTitle(QStringLiteral("Intro, new cut"));
    ASSERT_TRUE(entry->save(db()));
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT created_at || '|' || playback_path || playback_reason || playback_detail || "
                  "playback_adapter || playback_checked_at || playback_codec || playback_profile || "
                  "playback_pixel_format || playback_optimizable || playback_advice || optimized_path || "
                  "optimize_state || optimize_detail || optimize_key FROM media_entries"))
                  .toString(),
              before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM media_entries")).toString(), QStringLiteral("Intro, new cut"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM media_entries")).toInt(), 1);

    std::unique_ptr<MediaEntry> loaded(MediaEntry::load(db(), QStringLiteral("e1")));
    EXPECT_EQ(loaded->playbackPixelFormat(), QStringLiteral("yuv420p10le"));
    EXPECT_TRUE(loaded->playbackOptimizable());
    EXPECT_EQ(loaded->optimizeKey(), QStringLiteral("1-2"));
    EXPECT_EQ(loaded->playbackCheckedAt(), QDateTime(QDate(2024, 6, 1), QTime(10, 0, 0)));
    // The save stamped the row with the object's new updatedAt.
    EXPECT_EQ(scalar(QStringLiteral("SELECT updated_at FROM media_entries")).toString(),
              entry->updatedAt().toString(Qt::ISODate));
}

TEST_F(MediaEntryStoreTest, StoredTypeAndStatusTextsReadExactly)
{
    struct Row
    {
        const char *mediaType;
        const char *status;
        MediaEntry::MediaType type;
        MediaEntry::AnalysisStatus analysis;
    };
    const Row rows[] = {
        {"Video", "completed", MediaEntry::Video, MediaEntry::Completed},
        {"Image", "analyzing", MediaEntry::Image, MediaEntry::Analyzing},
        {"Audio", "failed", MediaEntry::Audio, MediaEntry::Failed},
        {"video", "Completed", MediaEntry::Audio, MediaEntry::Pending},
        {"audio", "", MediaEntry::Audio, MediaEntry::Pending},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mediaType);
        exec(QStringLiteral("DELETE FROM media_entries"));
        exec(QStringLiteral("INSERT INTO media_entries (id, relative_path, filename, media_type, analysis_status) "
                            "VALUES ('r', '/r', 'r', '%1', '%2')")
                 .arg(QLatin1String(row.mediaType), QLatin1String(row.status)));
        std::unique_ptr<MediaEntry> entry(MediaEntry::load(db(), QStringLiteral("r")));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->mediaType(), row.type);
        EXPECT_EQ(entry->analysisStatus(), row.analysis);
    }
}

TEST_F(MediaEntryStoreTest, FilesOutsideEveryFolderAreFoundOnlyByAbsolutePath)
{
    const QString path = QStringLiteral("/outside/anthem.mp3");
    MediaEntry first;
    first.setRelativePath(path);
    first.setFilename(QStringLiteral("anthem.mp3"));
    MediaEntry second;
    second.setRelativePath(path);
    second.setFilename(QStringLiteral("anthem.mp3"));
    ASSERT_TRUE(first.save(db()));
    // The (folder, path) uniqueness does not hold for NULL folders.
    ASSERT_TRUE(second.save(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM media_entries WHERE directory_id IS NULL")).toInt(), 2);

    std::unique_ptr<MediaEntry> found(MediaEntry::findByAbsolutePath(db(), path));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->id() == first.id() || found->id() == second.id());
    EXPECT_EQ(MediaEntry::findByPath(db(), QString(), path), nullptr);
    EXPECT_EQ(MediaEntry::findByAbsolutePath(db(), QStringLiteral("/outside/other.mp3")), nullptr);
}

TEST_F(MediaEntryStoreTest, FolderEntriesAreFoundByPathAndListedByName)
{
    exec(QStringLiteral("INSERT INTO directories (id, name) VALUES ('d1', 'Jingles')"));
    for (const char *name : {"c.wav", "a.wav", "b.wav"}) {
        MediaEntry entry;
        entry.setDirectoryId(QStringLiteral("d1"));
        entry.setRelativePath(QStringLiteral("sub/") + QLatin1String(name));
        entry.setFilename(QLatin1String(name));
        ASSERT_TRUE(entry.save(db()));
    }
    std::unique_ptr<MediaEntry> found(MediaEntry::findByPath(db(), QStringLiteral("d1"), QStringLiteral("sub/b.wav")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename(), QStringLiteral("b.wav"));

    QObject owner;
    const QList<MediaEntry *> listed = MediaEntry::loadByDirectory(db(), QStringLiteral("d1"), &owner);
    QStringList names;
    for (const MediaEntry *entry : listed) {
        names << entry->filename();
        EXPECT_EQ(entry->parent(), &owner);
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")}));
}

TEST_F(MediaEntryStoreTest, RemovingAMissingRowSucceeds)
{
    std::unique_ptr<MediaEntry> entry = filledEntry(QStringLiteral("e1"));
    ASSERT_TRUE(entry->save(db()));
    EXPECT_TRUE(entry->remove(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM media_entries")).toInt(), 0);
    EXPECT_TRUE(entry->remove(db()));
    EXPECT_EQ(MediaEntry::load(db(), QStringLiteral("e1")), nullptr);
}

TEST_F(MediaEntryStoreTest, EntryFromJsonWithoutTimesIsInsertedWithNullTimes)
{
    std::unique_ptr<MediaEntry> entry(MediaEntry::fromJson(
        {{QStringLiteral("id"), QStringLiteral("j1")}, {QStringLiteral("relativePath"), QStringLiteral("/j.mp3")}}));
    EXPECT_FALSE(entry->createdAt().isValid());
    // No filename: an empty text, which the NOT NULL column takes.
    ASSERT_TRUE(entry->save(db()));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT created_at IS NULL FROM media_entries WHERE id = 'j1'")).toBool());
    EXPECT_EQ(scalar(QStringLiteral("SELECT filename FROM media_entries WHERE id = 'j1'")).toString(), QString());

    std::unique_ptr<MediaEntry> withoutId(MediaEntry::fromJson({}));
    EXPECT_TRUE(withoutId->id().isEmpty());
}

TEST_F(MediaEntryStoreTest, FlaggedOnlyWithoutACurrentOptimizedCopy)
{
    MediaEntry entry(QStringLiteral("m1"), nullptr);
    entry.setRelativePath(QStringLiteral("/m/clip.mov"));
    entry.setFilename(QStringLiteral("clip.mov"));
    entry.setFileSize(512);
    entry.setFileModified(QDateTime::fromSecsSinceEpoch(600));
    ASSERT_TRUE(entry.save(db()));
    EXPECT_EQ(entry.sourceKey(), QStringLiteral("512-600"));

    struct Case
    {
        const char *path;
        const char *adapter;
        const char *optimized; // NULL: no copy
        bool flagged;
    };
    const Case cases[] = {
        {"CpuDecode", "default", nullptr, true},
        {"CpuDecode", "default", "/o/m1-512-600.mov", false},
        {"CpuDecode", "default", "/o/m1-512-599.mov", true},
        {"CpuDecode", "gpu-2", nullptr, false},
        {"ZeroCopy", "default", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.adapter + " " + (c.optimized ? c.optimized : "none"));
        exec(QStringLiteral("UPDATE media_entries SET playback_path = '%1', playback_adapter = '%2', "
                            "optimized_path = %3")
                 .arg(QLatin1String(c.path), QLatin1String(c.adapter),
                      c.optimized ? QStringLiteral("'%1'").arg(QLatin1String(c.optimized)) : QStringLiteral("NULL")));
        std::unique_ptr<MediaEntry> loaded(MediaEntry::load(db(), QStringLiteral("m1")));
        EXPECT_TRUE(loaded->playbackCheckedOn(QLatin1String(c.adapter)));
        EXPECT_EQ(loaded->playbackFlagged(QStringLiteral("default")), c.flagged);
        EXPECT_EQ(loaded->optimizedCurrent(), c.optimized && QByteArray(c.optimized).contains("512-600"));
    }
}

TEST(MediaEntryTest, UnopenedDatabaseIsRefusedWithAWarning)
{
    MediaLibraryDatabase closed(QStringLiteral("/never/opened.db"));
    MediaEntry entry;
    MessageCapture messages;
    EXPECT_FALSE(entry.save(nullptr));
    EXPECT_FALSE(entry.remove(&closed));
    EXPECT_EQ(MediaEntry::load(&closed, entry.id()), nullptr);
    EXPECT_TRUE(MediaEntry::loadByDirectory(nullptr, QStringLiteral("d")).isEmpty());
    EXPECT_EQ(MediaEntry::findByPath(nullptr, QStringLiteral("d"), QStringLiteral("p")), nullptr);
    EXPECT_EQ(MediaEntry::findByAbsolutePath(&closed, QStringLiteral("/p")), nullptr);
    EXPECT_EQ(messages.texts(QtWarningMsg, kModelCategory),
              QStringList({QStringLiteral("Cannot save media entry: database not initialized"),
                           QStringLiteral("Cannot remove media entry: database not initialized"),
                           QStringLiteral("Cannot load media entry: database not initialized"),
                           QStringLiteral("Cannot load media entries: database not initialized"),
                           QStringLiteral("Cannot find media entry: database not initialized"),
                           QStringLiteral("Cannot find media entry: database not initialized")}));
}

TEST(MediaEntryTest, SettersSignalOnlyRealChanges)
{
    struct Case
    {
        const char *name;
        std::function<void(MediaEntry &)> set;
        QStringList signalNames;
        bool touches; // moves updatedAt
    };
    const Case cases[] = {
        {"title", [](MediaEntry &e) { e.setTitle(QStringLiteral("Goal")); },
         {QStringLiteral("titleChanged"), QStringLiteral("updatedAtChanged")}, true},
        {"directory", [](MediaEntry &e) { e.setDirectoryId(QStringLiteral("d2")); },
         {QStringLiteral("directoryIdChanged"), QStringLiteral("updatedAtChanged")}, true},
        {"manual tempo", [](MediaEntry &e) { e.setManualBpm(100.0); },
         {QStringLiteral("manualBpmChanged"), QStringLiteral("effectiveBpmChanged"),
          QStringLiteral("updatedAtChanged")}, true},
        {"detected tempo", [](MediaEntry &e) { e.setDetectedBpm(90.0); },
         {QStringLiteral("detectedBpmChanged"), QStringLiteral("effectiveBpmChanged")}, false},
        {"thumbnail", [](MediaEntry &e) { e.setThumbnailPath(QStringLiteral("/t.jpg")); },
         {QStringLiteral("thumbnailPathChanged")}, false},
        {"loudness", [](MediaEntry &e) { e.setIntegratedLufs(-23.0); }, {QStringLiteral("integratedLufsChanged")},
         false},
        {"status", [](MediaEntry &e) { e.setAnalysisStatus(MediaEntry::Failed); },
         {QStringLiteral("analysisStatusChanged")}, false},
        {"video width", [](MediaEntry &e) { e.setVideoWidth(640); }, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MediaEntry> entry(MediaEntry::fromJson(
            {{QStringLiteral("id"), QStringLiteral("s")}, {QStringLiteral("updatedAt"), kLongAgo.toString(Qt::ISODate)}}));
        SignalLog log(entry.get());
        c.set(*entry);
        EXPECT_EQ(log.names(), c.signalNames);
        EXPECT_EQ(entry->updatedAt() != kLongAgo, c.touches);

        // The same value again: nothing.
        const QDateTime stamped = entry->updatedAt();
        log.clear();
        c.set(*entry);
        EXPECT_TRUE(log.names().isEmpty()) << log.names().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(entry->updatedAt(), stamped);
    }
}

TEST(MediaEntryTest, NotMeasuredLoudnessIsAlwaysAChange)
{
    MediaEntry entry;
    SignalLog log(&entry);
    entry.setIntegratedLufs(kNaN);
    entry.setIntegratedLufs(0.0);
    entry.setIntegratedLufs(0.0);
    EXPECT_EQ(log.names(), QStringList({QStringLiteral("integratedLufsChanged"), QStringLiteral("integratedLufsChanged")}));
}

TEST(MediaEntryTest, DerivedTexts)
{
    const struct
    {
        double seconds;
        const char *text;
    } durations[] = {{0.0, "--:--"}, {-3.0, "--:--"}, {kNaN, "--:--"}, {59.9, "0:59"}, {3725.0, "62:05"}, {60.0, "1:00"}};
    for (const auto &d : durations) {
        MediaEntry entry;
        entry.setDuration(d.seconds);
        EXPECT_EQ(entry.durationString(), QLatin1String(d.text)) << d.seconds;
    }

    const struct
    {
        const char *relativePath;
        const char *folder;
        const char *full;
    } paths[] = {
        {"sub/a.wav", "/media", "/media/sub/a.wav"},
        {"sub/a.wav", "/media/", "/media/sub/a.wav"},
        {"sub/a.wav", "", "./sub/a.wav"},
        {"/elsewhere/a.wav", "/media", "/elsewhere/a.wav"},
    };
    for (const auto &p : paths) {
        MediaEntry entry;
        entry.setRelativePath(QLatin1String(p.relativePath));
        EXPECT_EQ(entry.fullPath(QLatin1String(p.folder)), QLatin1String(p.full)) << p.relativePath << " in " << p.folder;
    }

    MediaEntry entry;
    entry.setFilename(QStringLiteral("goal.wav"));
    EXPECT_EQ(entry.displayName(), QStringLiteral("goal.wav"));
    entry.setTitle(QStringLiteral("Goal horn"));
    EXPECT_EQ(entry.displayName(), QStringLiteral("Goal horn"));

    entry.setDetectedBpm(120.0);
    entry.setManualBpm(-1.0);
    EXPECT_EQ(entry.effectiveBpm(), 120.0);
    entry.setManualBpm(98.0);
    EXPECT_EQ(entry.effectiveBpm(), 98.0);
}

TEST(MediaEntryTest, JsonRoundTripKeepsEveryKey)
{
    std::unique_ptr<MediaEntry> entry = filledEntry(QStringLiteral("e1"));
    std::unique_ptr<MediaEntry> copy(MediaEntry::fromJson(entry->toJson()));
    EXPECT_EQ(json(*copy), json(*entry));
    EXPECT_EQ(entry->toJson().value(QStringLiteral("fileModified")).toString(), QStringLiteral("2024-05-06T07:08:09"));
    EXPECT_EQ(copy->fileSize(), 5000000000LL);

    // A size written as a whole-number text is read too; anything else is 0.
    std::unique_ptr<MediaEntry> textual(MediaEntry::fromJson({{QStringLiteral("fileSize"), QStringLiteral("1234")}}));
    EXPECT_EQ(textual->fileSize(), 1234);
    std::unique_ptr<MediaEntry> odd(MediaEntry::fromJson({{QStringLiteral("fileSize"), QStringLiteral("12a")},
                                                          {QStringLiteral("sampleRate"), 44100.5}}));
    EXPECT_EQ(odd->fileSize(), 0);
    EXPECT_EQ(odd->sampleRate(), 0);
}

} // namespace
