#include "engine/analysis/WfhxReader.h"
#include "engine/analysis/WfhxWriter.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/library/waveform/WaveformCache.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <gtest/gtest.h>

using WfhxFormat::WaveformData;

namespace {

// Warnings of the cache, captured for the cases that promise one.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.append(message);
    }
    if (g_previous)
        g_previous(type, context, message);
}

QStringList takeLog()
{
    QMutexLocker lock(&g_logMutex);
    return std::exchange(g_log, {});
}

class WaveformCacheTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_media = new fixtures::TempFolder;
        fixtures::ToneSpec tone;
        tone.durationMs = 2000;
        std::string error;
        s_tone = QString::fromStdString(fixtures::makeToneFile(s_media->path(), tone, &error));
        ASSERT_FALSE(s_tone.isEmpty()) << error;
        const std::string video = s_media->file("picture.mp4");
        ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-an", "-c:v",
                                         "mpeg4", video},
                                        &error))
            << error;
        s_video = QString::fromStdString(video);
        g_previous = qInstallMessageHandler(capture);
    }
    static void TearDownTestSuite()
    {
        qInstallMessageHandler(g_previous);
        delete s_media;
    }

    void SetUp() override
    {
        ConfigManager::setStorageLocationOverride(QString::fromStdString(m_data.path()));
        cache()->clearCache();
        takeLog();
    }
    void TearDown() override { ConfigManager::setStorageLocationOverride(QString()); }

    static WaveformCache *cache() { return WaveformCache::instance(); }

    // Moves a file's modification time, so staleness needs no waiting.
    static void setModified(const QString &path, const QDateTime &when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    static bool logged(const QStringList &log, const QString &first, const QString &second = {})
    {
        for (const QString &line : log)
            if (line.contains(first) && line.contains(second))
                return true;
        return false;
    }

    fixtures::TempFolder m_data;
    static fixtures::TempFolder *s_media;
    static QString s_tone;
    static QString s_video;
};

fixtures::TempFolder *WaveformCacheTest::s_media = nullptr;
QString WaveformCacheTest::s_tone;
QString WaveformCacheTest::s_video;

TEST_F(WaveformCacheTest, CacheNameIsTheDigestOfTheCleanedAbsolutePath)
{
    const QString name = WaveformCache::cacheFilePath(QStringLiteral("a/./x.wav"));
    EXPECT_EQ(WaveformCache::cacheFilePath(QStringLiteral("a/b/../x.wav")), name);
    EXPECT_EQ(WaveformCache::cacheFilePath(QDir::current().absoluteFilePath(QStringLiteral("a//x.wav"))), name);
    EXPECT_NE(WaveformCache::cacheFilePath(QStringLiteral("a/X.wav")), name);
    EXPECT_EQ(QFileInfo(name).absolutePath(), QString::fromStdString(m_data.path()) + QStringLiteral("/waveforms"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.wfhx$")).match(QFileInfo(name).fileName()).hasMatch());
}

TEST_F(WaveformCacheTest, BuildsOnceAndAnswersFromTheFileWhileItIsCurrent)
{
    EXPECT_FALSE(cache()->hasCachedWaveform(s_tone));
    const WaveformData built = cache()->getWaveform(s_tone);
    ASSERT_EQ(built.levels.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(built.levels[i].blockSize, WaveformCache::LEVEL_SAMPLES[i]);
    EXPECT_EQ(built.levels[0].blocks.size(), 2 * 48000 / 256);
    EXPECT_EQ(built.sampleRate, 48000u);
    EXPECT_EQ(built.channels, 2);
    EXPECT_EQ(built.totalSamples, 96000u);
    EXPECT_TRUE(cache()->hasCachedWaveform(s_tone));

    // A file with other content under the same name shows that the next
    // request is answered from the file, not by a new analysis.
    WaveformData marked = built;
    marked.levels[0].blocks[0].max = 1.0f;
    ASSERT_TRUE(cache()->writeToCache(s_tone, marked));
    EXPECT_FLOAT_EQ(cache()->getWaveform(s_tone).levels[0].blocks[0].max, 1.0f);

    // Touching the media file makes the file stale and the next request
    // rebuilds and rewrites it.
    const QString cachePath = WaveformCache::cacheFilePath(s_tone);
    setModified(cachePath, QDateTime::currentDateTime().addSecs(-120));
    setModified(s_tone, QDateTime::currentDateTime().addSecs(-60));
    EXPECT_FALSE(cache()->hasCachedWaveform(s_tone));
    const WaveformData rebuilt = cache()->getWaveform(s_tone);
    EXPECT_LT(rebuilt.levels[0].blocks[0].max, 0.5f);
    EXPECT_TRUE(cache()->hasCachedWaveform(s_tone));
    WaveformData onDisk;
    ASSERT_TRUE(WfhxReader().read(cachePath, onDisk));
    EXPECT_LT(onDisk.levels[0].blocks[0].max, 0.5f);
}

TEST_F(WaveformCacheTest, AsyncRequestDeliversThroughTheFuture)
{
    std::atomic<double> last{0.0};
    QFuture<WaveformData> future = cache()->getWaveformAsync(s_tone, [&last](double p) { last = p; });
    future.waitForFinished();
    EXPECT_EQ(future.result().levels.size(), 5);
    EXPECT_EQ(last.load(), 1.0);
}

TEST_F(WaveformCacheTest, FileWithoutAudioCachesFiveEmptyLevels)
{
    const WaveformData built = cache()->getWaveform(s_video);
    ASSERT_EQ(built.levels.size(), 5);
    EXPECT_TRUE(cache()->hasCachedWaveform(s_video));
    const WaveformData again = cache()->getWaveform(s_video);
    ASSERT_EQ(again.levels.size(), 5);
    for (const WfhxFormat::WaveformLevel &level : again.levels)
        EXPECT_TRUE(level.blocks.isEmpty());
}

TEST_F(WaveformCacheTest, MissingMediaGivesNoLevelsAndWritesNothing)
{
    const QString missing = QString::fromStdString(s_media->file("gone.wav"));
    EXPECT_TRUE(cache()->getWaveform(missing).levels.isEmpty());
    EXPECT_FALSE(QFile::exists(WaveformCache::cacheFilePath(missing)));
    const QStringList log = takeLog();
    EXPECT_TRUE(logged(log, QStringLiteral("Failed to discover file:")));
    EXPECT_TRUE(logged(log, QStringLiteral("Failed to generate waveform for:")));
}

TEST_F(WaveformCacheTest, AnalysisResultsAreStoredOnlyAtTheFinestBlockSize)
{
    TrackAnalyzer analyzer;
    TrackAnalyzer::AnalysisResult result = analyzer.analyzeSync(s_tone, 256);
    ASSERT_TRUE(result.success);
    ASSERT_TRUE(cache()->storeFromAnalysis(s_tone, result));
    WaveformData stored;
    ASSERT_TRUE(WfhxReader().read(WaveformCache::cacheFilePath(s_tone), stored));
    EXPECT_EQ(stored.levels.size(), 5);
    EXPECT_EQ(stored.levels[0].blocks.size(), result.waveform.size());
    cache()->invalidateCache(s_tone);
    EXPECT_FALSE(QFile::exists(WaveformCache::cacheFilePath(s_tone)));

    result.blockSize = 512;
    takeLog();
    EXPECT_FALSE(cache()->storeFromAnalysis(s_tone, result));
    EXPECT_TRUE(logged(takeLog(), QStringLiteral("Refusing to cache waveform for"), s_tone));
    EXPECT_FALSE(QFile::exists(WaveformCache::cacheFilePath(s_tone)));

    result.blockSize = 256;
    result.success = false;
    EXPECT_FALSE(cache()->storeFromAnalysis(s_tone, result));
    EXPECT_FALSE(QFile::exists(WaveformCache::cacheFilePath(s_tone)));
}

TEST_F(WaveformCacheTest, CorruptFileIsLoggedAndRebuilt)
{
    const QString cachePath = WaveformCache::cacheFilePath(s_tone);
    ASSERT_TRUE(QDir().mkpath(WaveformCache::cacheDirectory()));
    {
        QFile file(cachePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("NOPE") + QByteArray(100, '\0'));
    }
    setModified(cachePath, QDateTime::currentDateTime().addSecs(3600));
    ASSERT_TRUE(cache()->hasCachedWaveform(s_tone));
    EXPECT_EQ(cache()->getWaveform(s_tone).levels.size(), 5);
    EXPECT_TRUE(logged(takeLog(), QStringLiteral("Failed to read cache file:"),
                       QStringLiteral("Invalid file format: bad magic number")));
    WaveformData onDisk;
    EXPECT_TRUE(WfhxReader().read(cachePath, onDisk));
    EXPECT_EQ(onDisk.levels.size(), 5);
}

TEST_F(WaveformCacheTest, ClearCacheDeletesOnlyWaveformFiles)
{
    cache()->clearCache(); // no folder yet: nothing happens
    EXPECT_FALSE(QDir(WaveformCache::cacheDirectory()).exists());

    ASSERT_TRUE(cache()->writeToCache(s_tone, WaveformData{}));
    const QString other = WaveformCache::cacheDirectory() + QStringLiteral("/notes.txt");
    const QString lookalike = WaveformCache::cacheDirectory() + QStringLiteral("/old.wfhx.bak");
    for (const QString &path : {other, lookalike}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    cache()->clearCache();
    EXPECT_FALSE(QFile::exists(WaveformCache::cacheFilePath(s_tone)));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(lookalike));
}

} // namespace
