#include "engine/codec/AudioCarrier.h"
#include "engine/codec/TranscodeAttempt.h"
#include "tests/engine/codec/TranscodeTestSupport.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/mathematics.h>
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace codec::detail;
using transcodetest::clip;
using transcodetest::sineInput;
using transcodetest::videoInput;

std::vector<std::string> join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<std::string> kX264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

// An attempt that passes whatever the encoder does, so the audio is the
// only thing that can go wrong.
Attempt passingAttempt(const std::string &source, const std::string &working)
{
    codec::TranscodeOptions options;
    options.minPsnrDb = 0.0;
    return runAttempt(source, working, "libx264", Rate{2'000'000, 0.0}, 1, options);
}

struct ExpectedStream
{
    bool decoded;
    AVCodecID outputCodec;
};

struct CarrierCase
{
    const char *label;
    std::string fileName;
    std::vector<std::string> arguments;
    std::string summary;
    std::vector<ExpectedStream> streams;
};

class AudioCarrierCases : public ::testing::TestWithParam<CarrierCase>
{};

// Every carried stream is copied or decoded as its codec asks, lands in the
// file as accounted (CRC over what reads back), and copied timestamps are
// the source's rescaled; decoded ones run in 1/rate.
TEST_P(AudioCarrierCases, CarriesAndAccountsEveryAudioStream)
{
    const CarrierCase &c = GetParam();
    const std::string source = clip(c.fileName, c.arguments);
    ASSERT_FALSE(source.empty());
    fixtures::TempFolder folder;
    const std::string working = folder.file("copy.mov.part");
    const Attempt attempt = passingAttempt(source, working);
    ASSERT_EQ(attempt.outcome, AttemptOutcome::Passed) << attempt.message;
    EXPECT_EQ(attempt.audioSummary, c.summary);
    ASSERT_EQ(attempt.audio.size(), c.streams.size());
    EXPECT_EQ(writtenFileProblem(working, attempt), "");

    const auto written = transcodetest::readStreams(working);
    const auto original = transcodetest::readStreams(source);
    for (std::size_t i = 0; i < c.streams.size(); ++i) {
        SCOPED_TRACE("audio stream " + std::to_string(i + 1));
        const CarriedStream &account = attempt.audio[i];
        ASSERT_LT(std::size_t(account.outputIndex), written.size());
        const auto &back = written[std::size_t(account.outputIndex)];
        EXPECT_EQ(account.decodedToPcm, c.streams[i].decoded);
        EXPECT_EQ(account.pcmPayload, c.streams[i].decoded);
        EXPECT_EQ(back.codecId, c.streams[i].outputCodec);
        EXPECT_EQ(account.crc, back.crc);
        EXPECT_EQ(account.bytes, back.bytes);
        EXPECT_GT(account.bytes, 0);
        if (account.decodedToPcm) {
            EXPECT_TRUE(account.pts.empty());
            AVFormatContext *format = nullptr;
            ASSERT_GE(avformat_open_input(&format, working.c_str(), nullptr, nullptr), 0);
            avformat_find_stream_info(format, nullptr);
            const AVStream *stream = format->streams[account.outputIndex];
            EXPECT_EQ(stream->time_base.num, 1);
            EXPECT_EQ(stream->time_base.den, stream->codecpar->sample_rate);
            avformat_close_input(&format);
        } else {
            const auto &from = original[std::size_t(account.sourceIndex)];
            std::vector<std::int64_t> rescaled;
            for (const std::int64_t pts : from.pts)
                rescaled.push_back(av_rescale_q(pts, AVRational{from.timeBaseNum, from.timeBaseDen},
                                                AVRational{back.timeBaseNum, back.timeBaseDen}));
            EXPECT_EQ(account.pts, rescaled);
            EXPECT_EQ(account.pts, back.pts);
            EXPECT_EQ(account.packets, from.packets);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AudioCarrierCases,
    ::testing::Values(
        CarrierCase{"no_audio", "plain.mp4", join({videoInput(), kX264}), "", {}},
        CarrierCase{"aac_in_mp4_copied", "aac.mp4", join({videoInput(), sineInput(), kX264, {"-c:a", "aac"}}),
                    "copy", {{false, AV_CODEC_ID_AAC}}},
        CarrierCase{"adts_aac_decoded", "adts.ts", join({videoInput(), sineInput(), kX264, {"-c:a", "aac"}}), "pcm",
                    {{true, AV_CODEC_ID_PCM_F32LE}}},
        CarrierCase{"flac_decoded", "flac.mkv", join({videoInput(), sineInput(), kX264, {"-c:a", "flac"}}), "pcm",
                    {{true, AV_CODEC_ID_PCM_S16LE}}},
        // Opus decodes to planar float: interleaved PCM_F32LE.
        CarrierCase{"opus_decoded", "opus.mkv", join({videoInput(), sineInput(), kX264, {"-c:a", "libopus"}}),
                    "pcm", {{true, AV_CODEC_ID_PCM_F32LE}}},
        CarrierCase{"mp2_decoded", "mp2.mkv", join({videoInput(), sineInput(), kX264, {"-c:a", "mp2"}}), "pcm",
                    {{true, AV_CODEC_ID_PCM_S16LE}}},
        CarrierCase{"mp3_copied", "mp3.mkv", join({videoInput(), sineInput(), kX264, {"-c:a", "libmp3lame"}}),
                    "copy", {{false, AV_CODEC_ID_MP3}}},
        // MPEG-TS clocks do not start at 0; the copy keeps the spacing.
        CarrierCase{"mp3_in_ts_copied", "mp3.ts", join({videoInput(), sineInput(), kX264, {"-c:a", "libmp3lame"}}),
                    "copy", {{false, AV_CODEC_ID_MP3}}},
        CarrierCase{"copy_and_pcm", "two.mkv",
                    join({videoInput(), sineInput(), sineInput(2, 44100, 1), kX264,
                          {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a:0", "aac", "-c:a:1", "flac"}}),
                    "copy+pcm", {{false, AV_CODEC_ID_AAC}, {true, AV_CODEC_ID_PCM_S16LE}}}),
    [](const ::testing::TestParamInfo<CarrierCase> &info) { return std::string(info.param.label); });

TEST(AudioCarrier, CodecRulesAndCrc)
{
    struct Rule
    {
        AVCodecID codec;
        bool copied;
        bool pcm;
    };
    for (const Rule &rule : {Rule{AV_CODEC_ID_PCM_S24LE, true, true}, Rule{AV_CODEC_ID_AAC, true, false},
                             Rule{AV_CODEC_ID_EAC3, true, false}, Rule{AV_CODEC_ID_PCM_U16LE, false, true},
                             Rule{AV_CODEC_ID_PCM_DVD, false, false}, Rule{AV_CODEC_ID_MP2, false, false},
                             Rule{AV_CODEC_ID_FLAC, false, false}, Rule{AV_CODEC_ID_OPUS, false, false},
                             Rule{AV_CODEC_ID_DTS, false, false}}) {
        SCOPED_TRACE(avcodec_get_name(rule.codec));
        EXPECT_EQ(copiesIntoMov(rule.codec), rule.copied);
        EXPECT_EQ(isPcmCodec(rule.codec), rule.pcm);
    }
    // The plain reflected CRC-32 of "123456789" without the final inversion,
    // continued piecewise.
    const std::string digits = "123456789";
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(digits.data());
    const std::uint32_t whole = payloadCrc(0, bytes, digits.size());
    EXPECT_EQ(payloadCrc(payloadCrc(0, bytes, 4), bytes + 4, 5), whole);
    EXPECT_EQ(whole, av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0, bytes, digits.size()));
    EXPECT_EQ(payloadCrc(0x1234u, bytes, 0), 0x1234u);
}

// Carries the MP2 stream of `source` into a MOV file; with `stripTimes` its
// packets lose their timestamps and the stream its start time. Returns the
// first written audio pts in samples, or -1.
std::int64_t firstPcmSample(const std::string &source, const std::string &target, bool stripTimes)
{
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, source.c_str(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(in, nullptr);
    if (stripTimes)
        for (unsigned i = 0; i < in->nb_streams; ++i)
            in->streams[i]->start_time = AV_NOPTS_VALUE;
    AVFormatContext *out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mov", target.c_str());
    std::int64_t first = -1;
    {
        AudioCarrier carrier;
        bool ok = carrier.addStreams(in, out) && avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE) >= 0
                  && avformat_write_header(out, nullptr) >= 0;
        AVPacket *packet = av_packet_alloc();
        while (ok && av_read_frame(in, packet) >= 0) {
            if (stripTimes)
                packet->pts = packet->dts = AV_NOPTS_VALUE;
            ok = carrier.push(packet, out);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        if (ok && carrier.finish(out) && av_write_trailer(out) >= 0) {
            const auto streams = transcodetest::readStreams(target);
            if (!streams.empty() && !streams[0].pts.empty())
                first = streams[0].pts.front();
        }
    }
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    return first;
}

TEST(AudioCarrier, DecodedAudioStartsAtItsTimestampOrAtZeroWithoutOne)
{
    const std::string source = clip("late.mkv", join({sineInput(1), {"-c:a", "mp2", "-output_ts_offset", "1"}}));
    ASSERT_FALSE(source.empty());
    // Where the source's audio starts, in samples (the encoder's delay makes
    // it a little less than a second).
    const auto streams = transcodetest::readStreams(source);
    ASSERT_FALSE(streams.empty());
    ASSERT_FALSE(streams[0].pts.empty());
    const std::int64_t start =
        av_rescale_q(streams[0].pts.front(), AVRational{streams[0].timeBaseNum, streams[0].timeBaseDen},
                     AVRational{1, 48000});
    ASSERT_GT(start, 40000);
    fixtures::TempFolder folder;
    EXPECT_EQ(firstPcmSample(source, folder.file("timed.mov"), false), start);
    EXPECT_EQ(firstPcmSample(source, folder.file("untimed.mov"), true), 0);
}

TEST(AudioCarrier, LayoutChangeMidFileIsTheSourcesDefect)
{
    const std::string source =
        transcodetest::joinedTsClip("stereo_mono.ts", join({videoInput(), sineInput(2, 48000, 2), kX264, {"-c:a", "mp2"}}),
                                    join({videoInput(), sineInput(2, 48000, 1), kX264, {"-c:a", "mp2"}}));
    ASSERT_FALSE(source.empty());
    fixtures::TempFolder folder;
    const Attempt attempt = passingAttempt(source, folder.file("copy.mov.part"));
    EXPECT_EQ(attempt.outcome, AttemptOutcome::Fatal);
    EXPECT_EQ(attempt.status, codec::TranscodeStatus::Unsupported);
    EXPECT_EQ(attempt.message, "audio layout changes mid-file; re-export with one audio format");
}

} // namespace
