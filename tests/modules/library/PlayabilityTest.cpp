#include "modules/library/playability/Playability.h"
#include "modules/library/playability/PlayabilityStore.h"
#include "modules/library/models/MediaEntry.h"

#include "LibraryTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace library_test;

namespace {

TEST(PlayabilityTest, CacheKeyAndCopyNames)
{
    EXPECT_EQ(playability::cacheKey(512, 600), QStringLiteral("512-600"));

    const struct
    {
        const char *path;
        bool matches;
    } names[] = {
        {"/opt/m1-512-600.mov", true},
        // Only the ending counts, not whose copy it is.
        {"/opt/another-id-512-600.mov", true},
        {"m1-512-600.mov", true},
        {"/opt/m1-1512-600.mov", false},
        {"/opt/m1-512-601.mov", false},
        {"/opt/m1-512-600.MOV", false},
        {"/opt/m1-512-600.mov/", false},
        {"/opt/512-600.mov", false},
        {"", false},
    };
    for (const auto &n : names)
        EXPECT_EQ(playability::optimizedNameMatches(QLatin1String(n.path), 512, 600), n.matches) << n.path;

    for (const char *path : {"CpuDecode", "CpuConvert", "CpuReadback"})
        EXPECT_TRUE(playability::isFlaggedPath(QLatin1String(path))) << path;
    for (const char *path : {"ZeroCopy", "GpuCopy", "Still", "Unknown", "cpudecode", ""})
        EXPECT_FALSE(playability::isFlaggedPath(QLatin1String(path))) << path;
}

class PlaybackFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A file of the given size whose modification time is the given second.
    QString makeFile(const QString &name, qint64 size, qint64 modifiedSeconds)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        // Written out first, or the buffered write would move the time again.
        file.flush();
        EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(modifiedSeconds), QFileDevice::FileModificationTime));
        file.close();
        return path;
    }

    QTemporaryDir m_dir{persistence_test::scratchTemplate()};
};

TEST_F(PlaybackFileTest, CopyPlaysOnlyWhileItMatchesTheSourceAsItIsNow)
{
    const QString source = makeFile(QStringLiteral("clip.mp4"), 512, 600);
    const QString current = makeFile(QStringLiteral("m1-512-600.mov"), 4, 700);
    const QString stale = makeFile(QStringLiteral("m1-512-599.mov"), 4, 700);
    const QString missing = m_dir.filePath(QStringLiteral("gone-512-600.mov"));

    EXPECT_EQ(playability::playbackFile(source, current), current);
    EXPECT_EQ(playability::playbackFile(source, QString()), source);
    EXPECT_EQ(playability::playbackFile(source, stale), source);
    EXPECT_EQ(playability::playbackFile(source, missing), source);
    EXPECT_EQ(playability::playbackFile(m_dir.filePath(QStringLiteral("nosource.mp4")), current),
              m_dir.filePath(QStringLiteral("nosource.mp4")));

    // The source edited after the copy was made plays itself again.
    makeFile(QStringLiteral("clip.mp4"), 513, 600);
    EXPECT_EQ(playability::playbackFile(source, current), source);
}

class OptimizeStateTest : public LibraryStoreTest
{
protected:
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        MediaEntry entry(QStringLiteral("m1"), nullptr);
        entry.setRelativePath(QStringLiteral("/m/clip.mp4"));
        entry.setFilename(QStringLiteral("clip.mp4"));
        ASSERT_TRUE(entry.save(db()));
    }

    // state, detail and copy path of m1 as one text; "-" for NULL.
    QString optimizeColumns() const
    {
        return scalar(QStringLiteral("SELECT ifnull(optimize_state, '-') || ' ' || ifnull(optimize_detail, '-') || "
                                     "' ' || ifnull(optimized_path, '-') FROM media_entries WHERE id = 'm1'"))
            .toString();
    }

    void setColumns(const char *state, const char *detail, const char *path)
    {
        const auto literal = [](const char *text) {
            return text ? QStringLiteral("'%1'").arg(QLatin1String(text)) : QStringLiteral("NULL");
        };
        exec(QStringLiteral("UPDATE media_entries SET optimize_state = %1, optimize_detail = %2, optimized_path = %3")
                 .arg(literal(state), literal(detail), literal(path)));
    }
};

TEST_F(OptimizeStateTest, QueueingWorksFromAnyStateAndKeepsADetailOnlyWithACopy)
{
    const struct
    {
        const char *state;
        const char *detail;
        const char *path;
        const char *after;
    } cases[] = {
        {nullptr, nullptr, nullptr, "queued - -"},
        {"failed", "disk full", nullptr, "queued - -"},
        {"unsupported", "odd codec", nullptr, "queued - -"},
        {"done", "ZeroCopy", "/o/m1-1-2.mov", "queued ZeroCopy /o/m1-1-2.mov"},
        {"queued", nullptr, nullptr, "queued - -"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state ? c.state : "NULL");
        setColumns(c.state, c.detail, c.path);
        EXPECT_TRUE(playability_store::markOptimizeQueued(db(), QStringLiteral("m1")));
        EXPECT_EQ(optimizeColumns(), QLatin1String(c.after));
    }
}

TEST_F(OptimizeStateTest, CancellingMovesOnlyAQueuedRequest)
{
    const struct
    {
        const char *state;
        const char *path;
        bool changed;
        const char *after;
    } cases[] = {
        {"queued", "/o/m1-1-2.mov", true, "done - /o/m1-1-2.mov"},
        {"queued", nullptr, true, "- - -"},
        {"failed", nullptr, false, "failed - -"},
        {"done", "/o/m1-1-2.mov", false, "done - /o/m1-1-2.mov"},
        {nullptr, nullptr, false, "- - -"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state ? c.state : "NULL");
        setColumns(c.state, nullptr, c.path);
        EXPECT_EQ(playability_store::cancelOptimize(db(), QStringLiteral("m1")), c.changed);
        EXPECT_EQ(optimizeColumns(), QLatin1String(c.after));
    }
}

TEST_F(OptimizeStateTest, UnknownEntryOrNoDatabaseIsASilentFalse)
{
    setColumns("queued", nullptr, nullptr);
    MessageCapture messages;
    EXPECT_FALSE(playability_store::markOptimizeQueued(db(), QStringLiteral("nobody")));
    EXPECT_FALSE(playability_store::cancelOptimize(db(), QStringLiteral("nobody")));
    EXPECT_FALSE(playability_store::markOptimizeQueued(nullptr, QStringLiteral("m1")));
    MediaLibraryDatabase closed(path(QStringLiteral("closed.db")));
    EXPECT_FALSE(playability_store::cancelOptimize(&closed, QStringLiteral("m1")));
    EXPECT_TRUE(messages.allWarnings().isEmpty()) << messages.allWarnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(optimizeColumns(), QStringLiteral("queued - -"));
}

TEST_F(OptimizeStateTest, FailingStatementIsLogged)
{
    exec(QStringLiteral("CREATE TEMP TRIGGER refuse_queue BEFORE UPDATE OF optimize_state ON media_entries "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    MessageCapture messages;
    EXPECT_FALSE(playability_store::markOptimizeQueued(db(), QStringLiteral("m1")));
    const QStringList warnings = messages.texts(QtWarningMsg, kDatabaseCategory);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.at(0).startsWith(QStringLiteral("Playability update failed:")));
}

} // namespace
