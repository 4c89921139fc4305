#include "modules/library/FileManagerReveal.h"
#include "modules/library/MediaTypeClassifier.h"

#include "LibraryTestSupport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

struct DroppedText
{
    const char *text;
    bool audio;
    bool visual;
    const char *localPath; // what localPathOf gives
};

TEST(MediaTypeClassifierTest, TellsDroppedTextsApartByExtension)
{
    const DroppedText cases[] = {
        {"x.MP3", true, false, "x.MP3"},
        {"file:///a/b%20c.mp4", false, true, "/a/b c.mp4"},
        {"/media/jingles/goal.wav", true, false, "/media/jingles/goal.wav"},
        {"crowd.JPEG", false, true, "crowd.JPEG"},
        // The last dot of the whole text counts, so a dotted folder gives an
        // extension with a "/" in it.
        {"dir.v1/readme", false, false, "dir.v1/readme"},
        {"a.mp3?x=1", false, false, "a.mp3?x=1"},
        {"clip.mp4#t=3", false, false, "clip.mp4#t=3"},
        {"name.", false, false, "name."},
        {"noextension", false, false, "noextension"},
        {"", false, false, ""},
        // These lists differ from the import's on purpose.
        {"x.opus", false, false, "x.opus"},
        {"x.aiff", false, false, "x.aiff"},
        {"x.mpg", false, true, "x.mpg"},
        {"x.tiff", false, false, "x.tiff"},
        {"https://host/a.mp3", true, false, "https://host/a.mp3"},
    };
    for (const DroppedText &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isAudioUrl(text), c.audio);
        EXPECT_EQ(isVisualUrl(text), c.visual);
        EXPECT_EQ(localPathOf(text), QString::fromUtf8(c.localPath));
    }
}

class RevealTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        library::setFolderOpener([this](const QUrl &folder) {
            m_opened << folder;
            return true;
        });
    }
    void TearDown() override { library::setFolderOpener({}); }

    QTemporaryDir m_dir{persistence_test::scratchTemplate()};
    QList<QUrl> m_opened;
};

TEST_F(RevealTest, OpensTheFolderOfAFileOrTheFolderItself)
{
    const QString folder = m_dir.filePath(QStringLiteral("jingles"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/goal.wav");
    persistence_test::writeFile(file, "RIFF");

    EXPECT_TRUE(library::revealInFileManager(file));
    EXPECT_TRUE(library::revealInFileManager(folder));
    // A file that is gone still shows the folder it was in.
    EXPECT_TRUE(library::revealInFileManager(folder + QStringLiteral("/gone.wav")));
    EXPECT_EQ(m_opened, QList<QUrl>(3, QUrl::fromLocalFile(folder)));
}

TEST_F(RevealTest, MissingFolderOrEmptyPathIsRefusedWithoutAskingTheOpener)
{
    EXPECT_FALSE(library::revealInFileManager(QString()));
    EXPECT_FALSE(library::revealInFileManager(m_dir.filePath(QStringLiteral("missing/goal.wav"))));
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(RevealTest, ReportsTheOpenersAnswer)
{
    library::setFolderOpener([](const QUrl &) { return false; });
    EXPECT_FALSE(library::revealInFileManager(m_dir.path()));
}

} // namespace
