#include "modules/library/work/DirectoryHasher.h"

#include "IndexingTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

using namespace library_test;

namespace {

ScannedFile scanned(const char *name, qint64 size, qint64 modified)
{
    return ScannedFile{QString::fromUtf8(name), QString::fromUtf8(name), QStringLiteral("/l/") + QString::fromUtf8(name),
                       size, modified};
}

QStringList relativePaths(const QList<ScannedFile> &files)
{
    QStringList paths;
    for (const ScannedFile &file : files)
        paths << file.relativePath;
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(DirectoryFingerprintTest, BytesOrderAndWhatCounts)
{
    // Digests worked out independently from the byte layout: name, NUL, size,
    // NUL, modified, LF per file, files sorted by UTF-16 code units.
    const struct
    {
        const char *what;
        QList<ScannedFile> files;
        const char *hash;
    } pinned[] = {
        {"no media", {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"one file", {scanned("a.wav", 5, 9)}, "a17f0ea8cee3a31f71e1d8bb7b28d9f175a40a6d"},
        {"upper case first, negative time",
         {scanned("a.wav", 5, 9), scanned("B.wav", 7, -3)},
         "196508a937b2d19f2d8ef12b5e240b1c34bbd734"},
        {"names as UTF-8", {scanned("\xC3\x84.wav", 1, 2)}, "55a2faee7e44fa188c75691dab26340cc430c085"},
    };
    for (const auto &p : pinned)
        EXPECT_EQ(DirectoryHasher::computeHash(p.files), QLatin1String(p.hash)) << p.what;

    const QList<ScannedFile> level{scanned("a.wav", 5, 9), scanned("b.mp4", 100, 1000), scanned("c.png", 3, 4)};
    const QString base = DirectoryHasher::computeHash(level);
    EXPECT_EQ(DirectoryHasher::computeHash({level.at(2), level.at(0), level.at(1)}), base);
    EXPECT_EQ(DirectoryHasher::computeHash({level.at(1), level.at(2), level.at(0)}), base);

    // Paths are not part of it; name, size and modification second are.
    QList<ScannedFile> moved = level;
    moved[0].absolutePath = QStringLiteral("/elsewhere/a.wav");
    moved[0].relativePath = QStringLiteral("x/a.wav");
    EXPECT_EQ(DirectoryHasher::computeHash(moved), base);

    const struct
    {
        const char *what;
        ScannedFile changed;
    } changes[] = {
        {"renamed", scanned("a2.wav", 5, 9)},
        {"other size", scanned("a.wav", 6, 9)},
        {"other second", scanned("a.wav", 5, 10)},
        {"other case", scanned("A.wav", 5, 9)},
    };
    for (const auto &c : changes) {
        QList<ScannedFile> files = level;
        files[0] = c.changed;
        EXPECT_NE(DirectoryHasher::computeHash(files), base) << c.what;
    }
    // Two names that differ only in case stay two records.
    EXPECT_NE(DirectoryHasher::computeHash({scanned("a.wav", 1, 1), scanned("A.wav", 1, 1)}),
              DirectoryHasher::computeHash({scanned("a.wav", 1, 1)}));
}

class DirectoryHasherTest : public LibraryFolderTest
{
protected:
    void storeHash(const QString &relativePath, const QString &hash)
    {
        QSqlQuery query(db()->database());
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT OR REPLACE INTO library_hashes VALUES ('d1', ?, ?, 1)")));
        query.addBindValue(relativePath.isNull() ? QString(QLatin1String("")) : relativePath);
        query.addBindValue(hash);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }

    DirectoryHasher hasher{nullptr};

    void SetUp() override
    {
        LibraryFolderTest::SetUp();
        hasher = DirectoryHasher(db());
    }
};

TEST_F(DirectoryHasherTest, ListsOneLevelOfMediaAndItsSubfolders)
{
    writeFile(QStringLiteral("anthem.wav"), 10, 1000);
    writeFile(QStringLiteral("Goal.MP4"), 20, 2000);
    writeFile(QStringLiteral("logo.webp"), 30, 3000);
    writeFile(QStringLiteral("notes.txt"), 40, 4000);
    writeFile(QStringLiteral("noextension"), 40, 4000);
    writeFile(QStringLiteral(".hidden.wav"), 50, 5000);
    writeFile(QStringLiteral("intros/walkon.mp3"), 60, 6000);
    makeFolder(QStringLiteral("sponsors"));
    makeFolder(QStringLiteral(".cache"));

    const HashOutcome top = hasher.inspect(QStringLiteral("d1"), QString(), root());
    EXPECT_TRUE(top.readable);
    EXPECT_TRUE(top.changed) << "nothing is stored yet";
    EXPECT_EQ(relativePaths(top.files),
              (QStringList{QStringLiteral("Goal.MP4"), QStringLiteral("anthem.wav"), QStringLiteral("logo.webp")}));
    QStringList subfolders = top.subdirectories;
    subfolders.sort();
    EXPECT_EQ(subfolders, (QStringList{QStringLiteral("intros"), QStringLiteral("sponsors")}));
    EXPECT_TRUE(top.unreadableSubdirectories.isEmpty());
    EXPECT_EQ(top.hash, DirectoryHasher::computeHash(top.files));
    for (const ScannedFile &file : top.files) {
        if (file.fileName == QLatin1String("Goal.MP4")) {
            EXPECT_EQ(file.absolutePath, absolute(QStringLiteral("Goal.MP4")));
            EXPECT_EQ(file.size, 20);
            EXPECT_EQ(file.modified, 2000);
        }
    }

    const HashOutcome level = hasher.inspect(QStringLiteral("d1"), QStringLiteral("intros"), absolute(QStringLiteral("intros")));
    ASSERT_EQ(level.files.size(), 1);
    EXPECT_EQ(level.files.at(0).relativePath, QStringLiteral("intros/walkon.mp3"));
    EXPECT_TRUE(level.subdirectories.isEmpty());

    // A level without media still has a fingerprint: that of nothing.
    const HashOutcome empty = hasher.inspect(QStringLiteral("d1"), QStringLiteral("sponsors"),
                                             absolute(QStringLiteral("sponsors")));
    EXPECT_TRUE(empty.readable);
    EXPECT_EQ(empty.hash, QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_TRUE(empty.changed);
}

TEST_F(DirectoryHasherTest, ComparesWithTheStoredFingerprintOfTheSameLevel)
{
    writeFile(QStringLiteral("anthem.wav"), 10, 1000);
    writeFile(QStringLiteral("intros/walkon.mp3"), 60, 6000);
    const HashOutcome first = hasher.inspect(QStringLiteral("d1"), QString(), root());
    storeHash(QString(), first.hash);
    EXPECT_EQ(hasher.storedHash(QStringLiteral("d1"), QString()), first.hash) << "the root is stored as ''";
    EXPECT_EQ(hasher.storedHash(QStringLiteral("d1"), QStringLiteral("intros")), QString());
    EXPECT_EQ(hasher.storedHash(QStringLiteral("d2"), QString()), QString());

    // Each step changes the folder, then says whether the root level changed.
    const struct
    {
        const char *what;
        std::function<void()> change;
        bool changed;
    } steps[] = {
        {"nothing", [] {}, false},
        {"a text file added", [&] { writeFile(QStringLiteral("readme.txt"), 5, 5); }, false},
        {"a change one level down", [&] { writeFile(QStringLiteral("intros/walkon.mp3"), 61, 6000); }, false},
        {"same size and second, new contents", [&] { writeFile(QStringLiteral("anthem.wav"), 10, 1000); }, false},
        {"a new modification second", [&] { writeFile(QStringLiteral("anthem.wav"), 10, 1001); }, true},
        {"a new size", [&] { writeFile(QStringLiteral("anthem.wav"), 11, 1000); }, true},
        {"renamed",
         [&] {
             removeFile(QStringLiteral("anthem.wav"));
             writeFile(QStringLiteral("anthem2.wav"), 10, 1000);
         },
         true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(hasher.inspect(QStringLiteral("d1"), QString(), root()).changed, s.changed);
        // Back to the stored state for the next step.
        for (const QString &name : QDir(root()).entryList({QStringLiteral("*.wav"), QStringLiteral("*.txt")}, QDir::Files))
            removeFile(name);
        writeFile(QStringLiteral("anthem.wav"), 10, 1000);
        writeFile(QStringLiteral("intros/walkon.mp3"), 60, 6000);
    }
}

TEST_F(DirectoryHasherTest, UnreadableThingsAreReportedApart)
{
    writeFile(QStringLiteral("anthem.wav"), 10, 1000);
    writeFile(QStringLiteral("locked.wav"), 10, 1000);
    makeFolder(QStringLiteral("open"));
    makeFolder(QStringLiteral("closed"));
    const QStringList denied{absolute(QStringLiteral("locked.wav")), absolute(QStringLiteral("closed"))};
    hasher.setReadableTest([&](const QFileInfo &info) { return !denied.contains(info.absoluteFilePath()); });

    MessageCapture messages;
    const HashOutcome outcome = hasher.inspect(QStringLiteral("d1"), QString(), root());
    EXPECT_TRUE(outcome.readable);
    EXPECT_EQ(relativePaths(outcome.files), QStringList{QStringLiteral("anthem.wav")});
    EXPECT_EQ(outcome.subdirectories, QStringList{QStringLiteral("open")});
    EXPECT_EQ(outcome.unreadableSubdirectories, QStringList{QStringLiteral("closed")});
    EXPECT_EQ(messages.texts(QtWarningMsg, kScannerCategory),
              (QStringList{QStringLiteral("Skipped 1 unreadable file(s) in %1").arg(root()),
                           QStringLiteral("Subdirectory not readable, preserving existing rows rather than pruning: %1")
                               .arg(absolute(QStringLiteral("closed")))}));

    // The folder itself missing or denied: nothing but readable false.
    for (const QString &folder : {absolute(QStringLiteral("gone")), absolute(QStringLiteral("closed"))}) {
        SCOPED_TRACE(folder.toStdString());
        MessageCapture skipped;
        const HashOutcome none = hasher.inspect(QStringLiteral("d1"), QStringLiteral("x"), folder);
        EXPECT_FALSE(none.readable);
        EXPECT_FALSE(none.changed);
        EXPECT_TRUE(none.hash.isEmpty());
        EXPECT_TRUE(none.files.isEmpty() && none.subdirectories.isEmpty() && none.unreadableSubdirectories.isEmpty());
        EXPECT_EQ(skipped.texts(QtInfoMsg, kScannerCategory),
                  QStringList{QStringLiteral("Directory not readable, skipping: %1").arg(folder)});
    }
}

TEST_F(DirectoryHasherTest, AFailedLookupCountsAsChanged)
{
    writeFile(QStringLiteral("anthem.wav"), 10, 1000);
    storeHash(QString(), hasher.inspect(QStringLiteral("d1"), QString(), root()).hash);
    exec(QStringLiteral("ALTER TABLE library_hashes RENAME TO library_hashes_away"));
    MessageCapture messages;
    EXPECT_TRUE(hasher.inspect(QStringLiteral("d1"), QString(), root()).changed);
    const QStringList warnings = messages.texts(QtWarningMsg, kScannerCategory);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.at(0).startsWith(QStringLiteral("library_hashes lookup failed:")));

    // Without a store there is nothing to compare with, and nothing is said.
    MessageCapture quiet;
    EXPECT_EQ(DirectoryHasher(nullptr).storedHash(QStringLiteral("d1"), QString()), QString());
    EXPECT_TRUE(quiet.allWarnings().isEmpty());
}

} // namespace
