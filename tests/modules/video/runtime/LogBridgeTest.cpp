#include "engine/logging/Log.h"
#include "modules/video/runtime/GpuLoad.h"
#include "modules/video/runtime/GraphicsSetup.h"
#include "modules/video/runtime/LogBridge.h"
#include "tests/modules/video/runtime/MessageCapture.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <optional>

namespace {

class LogBridge : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { logbridge::installQtLogBridge(); }
    static void TearDownTestSuite() { logging::setLogSink(nullptr, nullptr); }
};

// Every message the capture saw, whatever its category.
QList<MessageCapture::Message> all(const MessageCapture &capture)
{
    QList<MessageCapture::Message> messages;
    for (const char *category : {"hvx.av", "hvx.av.gpu", "hvx.av.ffmpeg", "hvx.av.codec", "hvx.av.audio",
                                 "hvx.av.video", "hvx.av.transport"})
        messages += capture.on(QString::fromLatin1(category));
    return messages;
}

TEST_F(LogBridge, EngineLinesLandOnTheirTagsCategoryAtTheirLevel)
{
    struct Case
    {
        const char *tag;
        int level;
        const char *text;
        std::optional<QtMsgType> type; // none: nothing is logged
        const char *category;
    };
    const Case cases[] = {
        {"gpu", 2, "device slow", QtWarningMsg, "hvx.av.gpu"},
        {"GPU", 2, "other case", QtWarningMsg, "hvx.av"},
        {"", 1, "empty tag", QtInfoMsg, "hvx.av"},
        {"ffmpeg", 0, "debug is off by default", std::nullopt, ""},
        {"codec", 3, "decoder failed", QtCriticalMsg, "hvx.av.codec"},
        {"audio", 1, "device opened", QtInfoMsg, "hvx.av.audio"},
        {"video", 2, "late frame", QtWarningMsg, "hvx.av.video"},
        {"transport", 3, "peer gone", QtCriticalMsg, "hvx.av.transport"},
        {"gpuu", 1, "a longer tag is another tag", QtInfoMsg, "hvx.av"},
        {"video", 2, "rate %d%% %s of %n", QtWarningMsg, "hvx.av.video"},
        {"gpu", 7, "no such level", std::nullopt, ""},
        {"gpu", -1, "no such level", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(c.level));
        MessageCapture capture;
        logging::logf(static_cast<logging::Level>(c.level), c.tag, "%s", c.text);
        const QList<MessageCapture::Message> messages = all(capture);
        if (!c.type) {
            EXPECT_TRUE(messages.isEmpty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].category, QString::fromLatin1(c.category));
        EXPECT_EQ(messages[0].type, *c.type);
        EXPECT_EQ(messages[0].text, QString::fromLatin1(c.text));
    }
}

TEST_F(LogBridge, FfmpegErrorsArriveAsCriticalMessages)
{
    MessageCapture capture;
    av_log(nullptr, AV_LOG_ERROR, "muxer said %s\n", "no");
    const QList<MessageCapture::Message> messages = capture.on(QStringLiteral("hvx.av.ffmpeg"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].type, QtCriticalMsg);
    EXPECT_EQ(messages[0].text, QStringLiteral("muxer said no"));
}

TEST_F(LogBridge, NoWindowIsNoAdapterAndNoMeterSource)
{
    const std::int64_t now = video::GpuLoad::nowNs();
    const std::uint64_t before = video::GpuLoad::meter().addSource("probe");
    video::applySelectedGpuAdapter(nullptr);
    // No source was added in between: the next id follows the probe's.
    const std::uint64_t after = video::GpuLoad::meter().addSource("probe");
    EXPECT_EQ(after, before + 1);
    video::GpuLoad::meter().removeSource(before);
    video::GpuLoad::meter().removeSource(after);
    EXPECT_TRUE(video::GpuLoad::meter().snapshot(now).rows.empty());
}

} // namespace
