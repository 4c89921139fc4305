#include "modules/library/scanning/ThumbnailGenerator.h"

#include "tests/engine/codec/support/MediaFixtures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr qint64 kSecond = 1'000'000'000;

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Generated once for the whole suite: short clips and pictures made by the
// FFmpeg tool, so every size and time below is known exactly.
class ThumbnailGeneratorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_media = std::make_unique<fixtures::TempFolder>();
        ASSERT_FALSE(s_media->path().empty());
    }

    static void TearDownTestSuite() { s_media.reset(); }

    static std::string media(const std::string &name) { return s_media->file(name); }

    // A few grey frames of the given size; made on first use.
    static QString clip(int width, int height)
    {
        const std::string name = "clip_" + std::to_string(width) + "x" + std::to_string(height) + ".mp4";
        const std::string target = media(name);
        if (!QFile::exists(qs(target))) {
            std::string error;
            const std::string source = "color=c=gray:s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=25";
            EXPECT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", source, "-frames:v", "3", "-c:v", "libx264",
                                             "-preset", "ultrafast", "-pix_fmt", "yuv420p", target},
                                            &error))
                << error;
        }
        return qs(target);
    }

    // Coloured stretches played one after another, optionally with a longer
    // silent sound track that makes the container last `containerSeconds`.
    static QString colourClip(const std::string &name, const std::vector<std::pair<std::string, double>> &stretches,
                              double containerSeconds = 0)
    {
        const std::string target = media(name);
        std::vector<std::string> args;
        std::string concat;
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     "color=c=" + stretches[i].first + ":s=160x90:r=10:d="
                                         + std::to_string(stretches[i].second)});
            concat += "[" + std::to_string(i) + ":v]";
        }
        concat += "concat=n=" + std::to_string(stretches.size()) + ":v=1:a=0[v]";
        if (containerSeconds > 0)
            args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo"});
        args.insert(args.end(), {"-filter_complex", concat, "-map", "[v]"});
        if (containerSeconds > 0)
            args.insert(args.end(), {"-map", std::to_string(stretches.size()) + ":a", "-c:a", "aac", "-t",
                                     std::to_string(containerSeconds)});
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", target});
        std::string error;
        EXPECT_TRUE(fixtures::runFfmpeg(args, &error)) << error;
        return qs(target);
    }

    QString thumbnail(const QString &name) const { return qs(m_out.file(name.toStdString())); }

    static std::unique_ptr<fixtures::TempFolder> s_media;
    fixtures::TempFolder m_out;
};

std::unique_ptr<fixtures::TempFolder> ThumbnailGeneratorTest::s_media;

TEST_F(ThumbnailGeneratorTest, VideosFitTheBoxKeepingTheirShape)
{
    const struct
    {
        int width;
        int height;
        QSize thumbnail;
    } cases[] = {
        {1920, 1080, {160, 90}},
        {7680, 128, {1280, 21}},
        {1080, 1920, {50, 90}},
        {3840, 720, {480, 90}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const QString source = clip(c.width, c.height);
        const QString target = thumbnail(QStringLiteral("m1_thumb.jpg"));
        QSize sourceSize;
        ASSERT_TRUE(ThumbnailGenerator::generateFromVideo(source, target, ThumbnailGenerator::kThumbnailMaxSize,
                                                          &sourceSize));
        EXPECT_EQ(sourceSize, QSize(c.width, c.height));
        QImageReader reader(target);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), c.thumbnail);
        EXPECT_EQ(ThumbnailGenerator::probeVideoSize(source), QSize(c.width, c.height));
    }
}

TEST_F(ThumbnailGeneratorTest, PicturesFitTheBoxToo)
{
    const struct
    {
        const char *name;
        const char *codec;
        QSize size;
        QSize thumbnail;
    } cases[] = {
        {"wide.png", "png", {1920, 1080}, {160, 90}},
        {"square.webp", "libwebp", {400, 400}, {90, 90}},
        {"strip.tiff", "tiff", {2560, 64}, {1280, 32}},
        {"small.tif", "tiff", {40, 30}, {120, 90}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = media(c.name);
        std::string error;
        ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i",
                                         "testsrc2=s=" + std::to_string(c.size.width()) + "x"
                                             + std::to_string(c.size.height()),
                                         "-frames:v", "1", "-c:v", c.codec, source},
                                        &error))
            << error;
        const QString target = thumbnail(QStringLiteral("p_thumb.jpg"));
        QSize sourceSize;
        ASSERT_TRUE(ThumbnailGenerator::generateFromImage(qs(source), target, ThumbnailGenerator::kThumbnailMaxSize,
                                                          &sourceSize));
        EXPECT_EQ(sourceSize, c.size);
        EXPECT_EQ(QImageReader(target).size(), c.thumbnail);
    }
}

TEST_F(ThumbnailGeneratorTest, TheFrameIsTakenWhereTheDurationSays)
{
    const struct
    {
        qint64 durationNs;
        std::optional<qint64> target;
    } targets[] = {
        {30 * kSecond, 3 * kSecond}, {5 * kSecond, 1 * kSecond},   {kSecond / 2, std::nullopt},
        {kSecond, std::nullopt},     {0, 1 * kSecond},             {-1, 1 * kSecond},
        {12 * kSecond, 12 * kSecond / 10},
    };
    for (const auto &t : targets)
        EXPECT_EQ(ThumbnailGenerator::seekTarget(t.durationNs), t.target) << t.durationNs;

    // Real clips whose colour tells which frame was taken.
    const struct
    {
        const char *what;
        QString clip;
        QColor expected;
    } clips[] = {
        {"a short clip starts at its first frame",
         colourClip("short.mp4", {{"blue", 0.1}, {"red", 0.7}}), QColor(Qt::blue)},
        {"a longer one from a second in",
         colourClip("four.mp4", {{"red", 1.0}, {"lime", 3.0}}), QColor(Qt::green)},
        {"pictures that end before the target leave their last frame",
         colourClip("ends_early.mp4", {{"red", 0.4}, {"blue", 0.1}}, 10.0), QColor(Qt::blue)},
    };
    for (const auto &c : clips) {
        SCOPED_TRACE(c.what);
        const QString target = thumbnail(QStringLiteral("c_thumb.jpg"));
        ASSERT_TRUE(ThumbnailGenerator::generateFromVideo(c.clip, target));
        const QColor centre = QImage(target).pixelColor(80, 45);
        EXPECT_LT(std::abs(centre.red() - c.expected.red()), 40) << centre.name().toStdString();
        EXPECT_LT(std::abs(centre.green() - c.expected.green()), 40) << centre.name().toStdString();
        EXPECT_LT(std::abs(centre.blue() - c.expected.blue()), 40) << centre.name().toStdString();
    }
}

TEST_F(ThumbnailGeneratorTest, AFailureLeavesTheOldThumbnailAlone)
{
    const QString text = thumbnail(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture, not a video\n");
    }
    QFile::copy(text, thumbnail(QStringLiteral("notes.mp4")));
    QFile::copy(text, thumbnail(QStringLiteral("notes.png")));
    const QString picture = qs(media("wide_ok.png"));
    std::string error;
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180", "-frames:v", "1", picture.toStdString()},
                                    &error))
        << error;

    const QString target = thumbnail(QStringLiteral("m1_thumb.jpg"));
    const QByteArray old("the thumbnail made last time");
    const struct
    {
        const char *what;
        std::function<bool()> attempt;
    } failures[] = {
        {"a video that does not open",
         [&] { return ThumbnailGenerator::generateFromVideo(thumbnail(QStringLiteral("notes.mp4")), target); }},
        {"a missing video",
         [&] { return ThumbnailGenerator::generateFromVideo(thumbnail(QStringLiteral("gone.mp4")), target); }},
        {"a picture that does not load",
         [&] { return ThumbnailGenerator::generateFromImage(thumbnail(QStringLiteral("notes.png")), target); }},
        {"a picture that cannot be written (nothing left to draw)",
         [&] { return ThumbnailGenerator::generateFromImage(picture, target, QSize(0, 0)); }},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.what);
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(old);
        }
        EXPECT_FALSE(f.attempt());
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        // No half-written temporary file is left beside it.
        EXPECT_EQ(QDir(qs(m_out.path())).entryList({QStringLiteral("m1_thumb*")}, QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("m1_thumb.jpg")});
    }
    EXPECT_EQ(ThumbnailGenerator::probeVideoSize(text), QSize(-1, -1));
    EXPECT_EQ(ThumbnailGenerator::probeVideoSize(picture.left(picture.size() - 4) + QStringLiteral(".none")),
              QSize(-1, -1));
}

TEST_F(ThumbnailGeneratorTest, RegenerationAndNames)
{
    const auto writeJpeg = [this](const QString &name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const QString target = thumbnail(name);
        EXPECT_TRUE(image.save(target, "JPG"));
        return target;
    };
    const QString garbage = thumbnail(QStringLiteral("garbage.jpg"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no picture here");
    }

    const struct
    {
        const char *what;
        QString thumbnail;
        QSize source;
        bool regenerate;
    } cases[] = {
        {"16:9 at its size", writeJpeg(QStringLiteral("a.jpg"), {160, 90}), {1920, 1080}, false},
        {"an old 160-wide strip", writeJpeg(QStringLiteral("b.jpg"), {160, 21}), {7680, 128}, true},
        {"an old 160-wide strip, source unknown", thumbnail(QStringLiteral("b.jpg")), {}, true},
        {"160 wide and 89 high", writeJpeg(QStringLiteral("c.jpg"), {160, 89}), {}, false},
        {"within two pixels of the fitted width", writeJpeg(QStringLiteral("d.jpg"), {1278, 21}), {7680, 128}, false},
        {"three pixels narrower", writeJpeg(QStringLiteral("e.jpg"), {1277, 21}), {7680, 128}, true},
        {"portrait", writeJpeg(QStringLiteral("f.jpg"), {50, 90}), {1080, 1920}, false},
        {"no file", thumbnail(QStringLiteral("none.jpg")), {1920, 1080}, false},
        {"unreadable header", garbage, {1920, 1080}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ThumbnailGenerator::needsRegeneration(c.thumbnail, c.source), c.regenerate) << c.what;

    EXPECT_EQ(ThumbnailGenerator::cachePathForEntry(QStringLiteral("m1"), QStringLiteral("/data/thumbnails")),
              QStringLiteral("/data/thumbnails/m1_thumb.jpg"));
    EXPECT_EQ(ThumbnailGenerator::regeneratedPathForEntry(QStringLiteral("m1"), QStringLiteral("/data/thumbnails")),
              QStringLiteral("/data/thumbnails/m1_thumb_v2.jpg"));
    const struct
    {
        const char *path;
        bool regenerated;
    } names[] = {
        {"/data/thumbnails/m1_thumb_v2.jpg", true},
        {"m1_thumb_v2.jpg", true},
        {"/data/thumbnails/m1_thumb.jpg", false},
        {"/data/thumbnails/m1_THUMB_V2.JPG", false},
        {"/data/thumbnails/m1_thumb_v2.jpg.bak", false},
        {"", false},
    };
    for (const auto &n : names)
        EXPECT_EQ(ThumbnailGenerator::isRegeneratedPath(QLatin1String(n.path)), n.regenerated) << n.path;
}

} // namespace
