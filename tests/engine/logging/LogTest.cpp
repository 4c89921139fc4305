#include "engine/logging/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Line
{
    void *userData;
    logging::Level level;
    std::string tag;
    std::string text;
};

std::vector<Line> g_lines;

void captureSink(void *userData, logging::Level level, const char *tag, const char *text)
{
    g_lines.push_back({userData, level, tag, text});
}

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lines.clear();
        logging::setLogSink(&captureSink, &m_marker);
    }
    void TearDown() override { logging::setLogSink(nullptr, nullptr); }

    int m_marker = 0;
};

TEST_F(LogTest, DeliversFormattedLineWithLevelTagAndUserData)
{
    logging::logf(logging::Level::Warning, "gpu", "adapter %d of %s", 2, "three");

    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].userData, &m_marker);
    EXPECT_EQ(g_lines[0].level, logging::Level::Warning);
    EXPECT_EQ(g_lines[0].tag, "gpu");
    EXPECT_EQ(g_lines[0].text, "adapter 2 of three");
}

TEST_F(LogTest, LongTextIsCutTo1023Characters)
{
    const std::string text(1500, 'x');
    logging::logf(logging::Level::Info, "t", "%s", text.c_str());

    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, std::string(1023, 'x'));
}

TEST_F(LogTest, TrailingLineFeedsAreStripped)
{
    struct Case
    {
        const char *input;
        const char *delivered;
    };
    const Case cases[] = {
        {"two feeds\n\n", "two feeds"},
        {"\n\n\n", ""},
        {"inner\nfeed\n", "inner\nfeed"},
        {"no feed", "no feed"},
    };
    for (const Case &c : cases) {
        g_lines.clear();
        logging::logf(logging::Level::Info, "t", "%s", c.input);
        ASSERT_EQ(g_lines.size(), 1u) << c.input;
        EXPECT_EQ(g_lines[0].text, c.delivered);
    }
}

TEST_F(LogTest, CutTextEndingInFeedsIsStrippedAtTheCut)
{
    std::string text(1020, 'y');
    text += std::string(10, '\n');
    logging::logf(logging::Level::Info, "t", "%s", text.c_str());

    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, std::string(1020, 'y'));
}

TEST_F(LogTest, PercentSignsInArgumentsReachTheSinkUnchanged)
{
    logging::logf(logging::Level::Error, "t", "%s", "100%d done %s");

    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "100%d done %s");
}

TEST_F(LogTest, FormatterFailureDeliversNothing)
{
    // A lone surrogate cannot be converted to a multibyte sequence, so the
    // formatter reports an error.
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
    logging::logf(logging::Level::Info, "t", "%ls", bad);

    EXPECT_TRUE(g_lines.empty());
}

TEST_F(LogTest, ManyInstallsKeepTheLatestSinkCurrent)
{
    int other = 0;
    for (int i = 0; i < 20; ++i)
        logging::setLogSink(&captureSink, i % 2 ? &other : &m_marker);
    logging::logf(logging::Level::Info, "t", "after");

    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].userData, &other);
}

TEST_F(LogTest, NullSinkRestoresStandardError)
{
    logging::setLogSink(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    logging::logf(logging::Level::Debug, "codec", "opened %d streams\n", 3);
    const std::string written = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(written, "codec: opened 3 streams\n");
}

} // namespace
