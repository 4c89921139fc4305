#include "engine/codec/FfmpegLog.h"

#include "LogCapture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <semaphore>
#include <string>
#include <thread>

namespace {

using logging::Level;

class FfmpegLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedLevel = av_log_get_level();
        codec::routeFfmpegLogToAvLog();
    }
    void TearDown() override
    {
        av_log_set_callback(&av_log_default_callback);
        av_log_set_level(m_savedLevel);
    }

    std::vector<LogCapture::Line> lines() const { return m_capture.lines("ffmpeg"); }

    LogCapture m_capture;
    int m_savedLevel = AV_LOG_INFO;
};

TEST_F(FfmpegLog, PiecesMakeOneLine)
{
    av_log(nullptr, AV_LOG_WARNING, "first %d, ", 1);
    av_log(nullptr, AV_LOG_WARNING, "second, ");
    EXPECT_TRUE(lines().empty());
    av_log(nullptr, AV_LOG_WARNING, "third\n");

    const auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "first 1, second, third");
    EXPECT_EQ(got[0].level, Level::Warning);
}

TEST_F(FfmpegLog, LinesOfDifferentThreadsDoNotMix)
{
    // Strict alternation: A1 B1 A2 B2 A3, where B2 and A3 end their lines.
    std::binary_semaphore aTurn(1);
    std::binary_semaphore bTurn(0);
    std::thread a([&] {
        aTurn.acquire();
        av_log(nullptr, AV_LOG_WARNING, "a1 ");
        bTurn.release();
        aTurn.acquire();
        av_log(nullptr, AV_LOG_WARNING, "a2 ");
        bTurn.release();
        aTurn.acquire();
        av_log(nullptr, AV_LOG_WARNING, "a3\n");
    });
    std::thread b([&] {
        bTurn.acquire();
        av_log(nullptr, AV_LOG_ERROR, "b1 ");
        aTurn.release();
        bTurn.acquire();
        av_log(nullptr, AV_LOG_ERROR, "b2\n");
        aTurn.release();
    });
    a.join();
    b.join();

    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "b1 b2");
    EXPECT_EQ(got[0].level, Level::Error);
    EXPECT_EQ(got[1].text, "a1 a2 a3");
    EXPECT_EQ(got[1].level, Level::Warning);
}

TEST_F(FfmpegLog, LevelMapping)
{
    av_log_set_level(AV_LOG_TRACE);
    struct Case
    {
        int ffmpeg;
        Level engine;
    };
    const Case cases[] = {
        {AV_LOG_PANIC, Level::Error},   {AV_LOG_FATAL, Level::Error},  {AV_LOG_ERROR, Level::Error},
        {AV_LOG_ERROR + 1, Level::Warning}, {AV_LOG_WARNING, Level::Warning}, {AV_LOG_WARNING + 1, Level::Info},
        {AV_LOG_INFO, Level::Info},     {AV_LOG_INFO + 1, Level::Debug}, {AV_LOG_VERBOSE, Level::Debug},
        {AV_LOG_DEBUG, Level::Debug},   {AV_LOG_TRACE, Level::Debug},
    };
    for (const Case &c : cases) {
        m_capture.clear();
        av_log(nullptr, c.ffmpeg, "level %d\n", c.ffmpeg);
        const auto got = lines();
        ASSERT_EQ(got.size(), 1u) << c.ffmpeg;
        EXPECT_EQ(got[0].level, c.engine) << c.ffmpeg;
        EXPECT_EQ(got[0].text, "level " + std::to_string(c.ffmpeg));
    }
}

TEST_F(FfmpegLog, TheMostSeverePieceSetsTheLevel)
{
    av_log(nullptr, AV_LOG_INFO, "mostly fine ");
    av_log(nullptr, AV_LOG_ERROR, "but not quite ");
    av_log(nullptr, AV_LOG_INFO, "in the end\n");
    av_log(nullptr, AV_LOG_INFO, "next line\n");

    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].level, Level::Error);
    EXPECT_EQ(got[1].level, Level::Info); // the level starts again with each line
}

TEST_F(FfmpegLog, PiecesAboveFfmpegsLevelAreDropped)
{
    ASSERT_EQ(av_log_get_level(), AV_LOG_INFO);
    av_log(nullptr, AV_LOG_DEBUG, "debug piece ");
    av_log(nullptr, AV_LOG_VERBOSE, "verbose line\n");
    EXPECT_TRUE(lines().empty());
    av_log(nullptr, AV_LOG_INFO, "kept\n");
    const auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "kept");
}

TEST_F(FfmpegLog, LongLinesAreCutAt1023Characters)
{
    const std::string a(500, 'a'), b(500, 'b'), c(500, 'c'), d(499, 'd');
    av_log(nullptr, AV_LOG_WARNING, "%s", a.c_str());
    av_log(nullptr, AV_LOG_WARNING, "%s", b.c_str());
    av_log(nullptr, AV_LOG_WARNING, "%s", c.c_str());
    av_log(nullptr, AV_LOG_WARNING, "%s\n", d.c_str());

    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, a + b + c.substr(0, 23));
    EXPECT_EQ(got[1].text, d);
}

TEST_F(FfmpegLog, ABareLineEndLogsNothing)
{
    av_log(nullptr, AV_LOG_ERROR, "\n");
    EXPECT_TRUE(lines().empty());
    av_log(nullptr, AV_LOG_ERROR, "after\n");
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].text, "after");
}

TEST_F(FfmpegLog, CredentialsAreMasked)
{
    av_log(nullptr, AV_LOG_ERROR, "Opening '%s' failed\n", "srt://operator:pa55@venue.example:9000?passphrase=abcdefghij");
    const auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Opening 'srt://***@venue.example:9000?passphrase=***' failed");
}

struct Contexts
{
    Contexts()
    {
        hevc = avcodec_alloc_context3(nullptr);
        h264 = avcodec_alloc_context3(nullptr);
        format = avformat_alloc_context();
        hevc->codec_id = AV_CODEC_ID_HEVC;
        h264->codec_id = AV_CODEC_ID_H264;
    }
    ~Contexts()
    {
        avcodec_free_context(&hevc);
        avcodec_free_context(&h264);
        avformat_free_context(format);
    }
    Contexts(const Contexts &) = delete;
    Contexts &operator=(const Contexts &) = delete;

    AVCodecContext *hevc;
    AVCodecContext *h264;
    AVFormatContext *format;
};

TEST_F(FfmpegLog, TheWhitelistRefusalOfAHardwareOnlyCodecIsQuiet)
{
    Contexts contexts;
    struct Step
    {
        void *context;
        int level;
        const char *text;
        Level expected;
    };
    const Step steps[] = {
        // The pair stream discovery writes for a kept-out HEVC decoder.
        {contexts.hevc, AV_LOG_ERROR, "Codec (hevc) not on whitelist 'h264,vp9'\n", Level::Debug},
        {contexts.format, AV_LOG_WARNING, "Failed to open codec in try_decode_frame\n", Level::Debug},
        // The same follow-up text after another line keeps its level.
        {contexts.format, AV_LOG_WARNING, "Failed to open codec in try_decode_frame\n", Level::Warning},
        // Any other line of a hardware-only codec, and its follow-up.
        {contexts.hevc, AV_LOG_ERROR, "Could not find ref with POC 3\n", Level::Error},
        {contexts.format, AV_LOG_WARNING, "Failed to open codec in avformat_find_stream_info\n", Level::Warning},
        // A codec that is not hardware-only is refused out loud.
        {contexts.h264, AV_LOG_ERROR, "Codec (h264) not on whitelist 'vp9'\n", Level::Error},
        {contexts.format, AV_LOG_WARNING, "Failed to open codec in try_decode_frame\n", Level::Warning},
        // A line without a context in between ends the pair.
        {contexts.hevc, AV_LOG_ERROR, "Codec (hevc) not on whitelist 'h264'\n", Level::Debug},
        {nullptr, AV_LOG_WARNING, "unrelated\n", Level::Warning},
        {contexts.format, AV_LOG_WARNING, "Failed to open codec in try_decode_frame\n", Level::Warning},
    };
    for (const Step &step : steps) {
        m_capture.clear();
        av_log(step.context, step.level, "%s", step.text);
        const auto got = lines();
        ASSERT_EQ(got.size(), 1u) << step.text;
        EXPECT_EQ(got[0].level, step.expected) << step.text;
        EXPECT_NE(got[0].text.find(std::string(step.text, std::strlen(step.text) - 1)), std::string::npos)
            << got[0].text;
    }
}

} // namespace
