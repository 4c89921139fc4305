#include "engine/codec/FfmpegLog.h"
#include "engine/codec/HardwareOnlyCodecs.h"

#include "LogCapture.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string &list)
{
    std::vector<std::string> names;
    std::stringstream stream(list);
    for (std::string name; std::getline(stream, name, ',');)
        names.push_back(name);
    return names;
}

TEST(HardwareOnlyCodecs, OnlyHevcNeedsHardware)
{
    EXPECT_TRUE(codec::codecNeedsHardware(AV_CODEC_ID_HEVC));
    for (const int id : {AV_CODEC_ID_H264, AV_CODEC_ID_VP9, AV_CODEC_ID_AV1, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_NONE})
        EXPECT_FALSE(codec::codecNeedsHardware(id)) << id;
}

TEST(HardwareOnlyCodecs, DiscoveryWithoutAllowListGetsEveryDecoderButHevc)
{
    AVFormatContext *context = avformat_alloc_context();
    ASSERT_NE(context, nullptr);
    codec::detail::keepHardwareOnlyDecodersOutOfDiscovery(context);
    ASSERT_NE(context->codec_whitelist, nullptr);
    const std::vector<std::string> names = split(context->codec_whitelist);

    int decoders = 0;
    void *opaque = nullptr;
    while (const AVCodec *c = av_codec_iterate(&opaque))
        decoders += av_codec_is_decoder(c) && c->id != AV_CODEC_ID_HEVC;
    EXPECT_EQ(static_cast<int>(names.size()), decoders);
    for (const std::string &name : names) {
        const AVCodec *decoder = avcodec_find_decoder_by_name(name.c_str());
        ASSERT_NE(decoder, nullptr) << name;
        EXPECT_NE(decoder->id, AV_CODEC_ID_HEVC) << name;
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "h264"), names.end());
    avformat_free_context(context);
}

TEST(HardwareOnlyCodecs, AnExistingAllowListIsNarrowed)
{
    struct Case
    {
        const char *allowList;
        const char *expected;
    };
    const Case cases[] = {
        {"h264,hevc", "h264"},
        {"hevc", ""},
        {"vp9,h264,pcm_s16le", "h264,vp9,pcm_s16le"}, // in decoder order, not the list's
        {"", ""},
    };
    for (const Case &c : cases) {
        AVFormatContext *context = avformat_alloc_context();
        ASSERT_NE(context, nullptr);
        context->codec_whitelist = av_strdup(c.allowList);
        codec::detail::keepHardwareOnlyDecodersOutOfDiscovery(context);
        ASSERT_NE(context->codec_whitelist, nullptr);
        EXPECT_EQ(split(context->codec_whitelist), split(c.expected)) << c.allowList;
        avformat_free_context(context);
    }
}

TEST(HardwareOnlyCodecs, NullContextsAreIgnored)
{
    codec::detail::keepHardwareOnlyDecodersOutOfDiscovery(nullptr);
    codec::detail::fillHardwareOnlyStreamFormats(nullptr);
}

// Real HEVC streams: discovery runs with the HEVC decoder kept out, the
// refusal stays quiet in the log, and the parameter sets give the format.
class HevcDiscovery : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new fixtures::TempFolder;
        const std::string source = "testsrc2=size=128x72:rate=25:duration=0.2";
        std::string error;
        s_ready = fixtures::runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p10le", "-c:v", "libx265",
                                       "-x265-params", "log-level=none", s_folder->file("main10.mp4")},
                                      &error)
                  && fixtures::runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv422p", "-c:v", "libx265",
                                          "-x265-params", "log-level=none", "-f", "hevc", s_folder->file("s422.hevc")},
                                         &error);
        s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_ready) << s_error;
        codec::routeFfmpegLogToAvLog();
    }
    void TearDown() override { av_log_set_callback(&av_log_default_callback); }

    // Opens and discovers as the demuxer does; the stream's format as
    // discovery left it, then as the parameter sets give it.
    void discover(const std::string &name, int *afterDiscovery, int *fromParameterSets)
    {
        AVFormatContext *context = nullptr;
        ASSERT_EQ(avformat_open_input(&context, s_folder->file(name).c_str(), nullptr, nullptr), 0);
        codec::detail::keepHardwareOnlyDecodersOutOfDiscovery(context);
        EXPECT_GE(avformat_find_stream_info(context, nullptr), 0);
        ASSERT_EQ(context->nb_streams, 1u);
        AVCodecParameters *parameters = context->streams[0]->codecpar;
        EXPECT_EQ(parameters->codec_id, AV_CODEC_ID_HEVC);
        *afterDiscovery = parameters->format;
        parameters->format = -1; // as if discovery had learnt nothing
        codec::detail::fillHardwareOnlyStreamFormats(context);
        *fromParameterSets = parameters->format;
        avformat_close_input(&context);
    }

    static fixtures::TempFolder *s_folder;
    static bool s_ready;
    static std::string s_error;
};

fixtures::TempFolder *HevcDiscovery::s_folder = nullptr;
bool HevcDiscovery::s_ready = false;
std::string HevcDiscovery::s_error;

TEST_F(HevcDiscovery, Mp4Main10ReportsTenBit420)
{
    LogCapture capture;
    int discovered = 0;
    int filled = 0;
    discover("main10.mp4", &discovered, &filled);
    EXPECT_EQ(filled, AV_PIX_FMT_YUV420P10LE);

    // The decoder was refused during discovery, and said so only at debug level.
    int refusals = 0;
    for (const LogCapture::Line &line : capture.lines("ffmpeg")) {
        const bool refusal = line.text.find("not on whitelist") != std::string::npos
                             || line.text.find("Failed to open codec in") != std::string::npos;
        refusals += refusal;
        if (refusal) {
            EXPECT_EQ(line.level, logging::Level::Debug) << line.text;
        }
    }
    EXPECT_GT(refusals, 0);
}

TEST_F(HevcDiscovery, AnnexB422Reports422)
{
    int discovered = 0;
    int filled = 0;
    discover("s422.hevc", &discovered, &filled);
    EXPECT_EQ(filled, AV_PIX_FMT_YUV422P);
}

} // namespace
