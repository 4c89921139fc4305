#include "modules/library/scanning/MediaScanner.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaScannerTest, KindFollowsTheLowerCasedTextAfterTheLastDot)
{
    enum Kind { None, Audio, Video, Image };
    const struct
    {
        const char *name;
        Kind kind;
    } cases[] = {
        {"horn.mp3", Audio},    {"a.wav", Audio},          {"b.FLAC", Audio},        {"c.ogg", Audio},
        {"d.m4a", Audio},       {"e.aac", Audio},          {"f.wma", Audio},         {"g.aiff", Audio},
        {"h.opus", Audio},      {"goal.MP4", Video},       {"i.mov", Video},         {"j.avi", Video},
        {"k.mkv", Video},       {"l.webm", Video},         {"m.m4v", Video},         {"n.jpg", Image},
        {"o.JPEG", Image},      {"p.png", Image},          {"q.bmp", Image},         {"r.gif", Image},
        {"s.webp", Image},      {"t.tiff", Image},         {"u.tif", Image},         {"/x/clip.mp4.wav", Audio},
        {"song.wav.txt", None}, {"noextension", None},     {"dot.", None},           {"clip.aif", None},
        {"clip.mpg", None},     {"clip.m2ts", None},       {"photo.heic", None},     {"/dir.mp4/readme", None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(MediaScanner::isAudioFile(name), c.kind == Audio);
        EXPECT_EQ(MediaScanner::isVideoFile(name), c.kind == Video);
        EXPECT_EQ(MediaScanner::isImageFile(name), c.kind == Image);
    }
}

} // namespace
