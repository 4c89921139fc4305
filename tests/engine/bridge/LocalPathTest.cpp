#include "engine/bridge/LocalPath.h"

#include "QtPrinting.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase
{
    std::string name;
    QString uri;
    QString path; // empty: names no local file
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

class LocalPathTableTest : public testing::TestWithParam<PathCase>
{
};

TEST_P(LocalPathTableTest, ResolvesOrRefuses)
{
    const PathCase &c = GetParam();
    EXPECT_EQ(engine::toLocalPath(c.uri), c.path) << c.uri.toStdString();
}

const QString kNulPath = QStringLiteral("/Music/a.wav") + QChar(u'\0') + QStringLiteral(".txt");

const PathCase kPathCases[] = {
    {"Empty", {}, {}},
    {"PlainAbsolutePath", "/Music/a.wav", "/Music/a.wav"},
    {"PlainRelativePath", "Music/a.wav", "Music/a.wav"},
    {"PlainPathKeepsPercentSigns", "/Music/a%20b.wav", "/Music/a%20b.wav"},
    // Without "://" the text is a path, even when it looks like a URL.
    {"SchemeWithoutSlashesIsAPath", "file:Music/a.wav", "file:Music/a.wav"},
    {"FileUrl", "file:///Music/a.wav", "/Music/a.wav"},
    {"FileUrlUpperCaseScheme", "FILE:///Music/a.wav", "/Music/a.wav"},
    {"FileUrlLocalhost", "file://localhost/Music/a.wav", "/Music/a.wav"},
    {"FileUrlPercentEncoded", "file:///Music/a%20b%23c.wav", "/Music/a b#c.wav"},
    {"FileUrlUtf8Encoded", "file:///Music/%E2%82%AC/B%C3%BChne.flac", "/Music/\u20AC/B\u00FChne.flac"},
    {"FileUrlTolerantSpace", "file:///Music/a b.wav", "/Music/a b.wav"},
    {"FileUrlTolerantLonePercent", "file:///Music/100%.wav", "/Music/100%.wav"},
    {"FileUrlDropsQueryAndFragment", "file:///Music/a.wav?v=2#t=10", "/Music/a.wav"},
    {"FileUrlRoot", "file:///", "/"},
    {"FileUrlWithoutPath", "file://", {}},
    {"NetworkScheme", "http://example.org/a.wav", {}},
    {"NetworkSchemeUpperCase", "HTTPS://example.org/a.wav", {}},
    {"ShareScheme", "smb://server/share/a.wav", {}},
    {"StreamScheme", "srt://10.0.0.5:9000", {}},
    // Another machine's file is not a local file; Qt alone would make
    // "//server/Music/a.wav" of it, which names a local folder here.
    {"FileUrlOtherHost", "file://server/Music/a.wav", {}},
    {"FileUrlRelativeLooking", "file://Music/a.wav", {}},
    {"MalformedFileUrl", "file://[bad/Music/a.wav", {}},
    // A decoded NUL would end the path early: the engine would open
    // "/Music/a.wav" instead of the file named.
    {"FileUrlEncodedNul", "file:///Music/a.wav%00.txt", {}},
    {"PlainPathWithNul", kNulPath, {}},
    // Bytes that are not UTF-8 cannot be named by a text path faithfully.
    {"FileUrlInvalidUtf8", "file:///Music/%C3.wav", {}},
    {"FileUrlOverlongUtf8", "file:///Music/%C0%AF.wav", {}},
};

INSTANTIATE_TEST_SUITE_P(Uris, LocalPathTableTest, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase> &info) {
                             return info.param.name;
                         });

// The show hands over locations made with QUrl::fromLocalFile; every such
// location must lead back to exactly the file it was made from, however odd
// its name.
TEST(LocalPath, RoundTripsLocalFileUrls)
{
    const QString paths[] = {
        QStringLiteral("/Music/a.wav"),
        QStringLiteral("/Music/with space/a b.wav"),
        QStringLiteral("/Music/50% mix #2?.wav"),
        QStringLiteral("/Music/a%20b.wav"),
        QStringLiteral("/Music/a%2Fb.wav"),
        QStringLiteral("/Music/\u00DCml\u00E4ut/\u65E5\u672C.flac"),
        QStringLiteral("/Music/[brackets]{braces};semi=colon&amp'quote\".wav"),
        QStringLiteral("/Music/trailing dot."),
    };
    for (const QString &path : paths) {
        const QString uri = QUrl::fromLocalFile(path).toString();
        EXPECT_EQ(engine::toLocalPath(uri), path) << uri.toStdString();
        EXPECT_EQ(engine::toLocalPath(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)), path);
    }
}

} // namespace
