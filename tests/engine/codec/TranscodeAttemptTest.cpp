#include "engine/codec/TranscodeAttempt.h"
#include "tests/engine/codec/TranscodeTestSupport.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace codec::detail;
using codec::TranscodeStatus;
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

codec::TranscodeOptions lenient()
{
    codec::TranscodeOptions options;
    options.minPsnrDb = 0.0;
    return options;
}

Attempt attemptOn(const std::string &source, const std::string &working,
                  const codec::TranscodeOptions &options = lenient())
{
    return runAttempt(source, working, "libx264", Rate{2'000'000, 0.0}, 1, options);
}

TEST(TranscodeAttempt, AudioReadBeforeTheFirstPictureIsHeldAndWritten)
{
    // The video starts half a second late, so audio packets come first.
    const std::string source = clip("late_video.mkv", join({{"-itsoffset", "0.5"}, videoInput(), sineInput(),
                                                             kX264, {"-c:a", "aac"}}));
    ASSERT_FALSE(source.empty());
    fixtures::TempFolder folder;
    const std::string working = folder.file("copy.mov.part");
    const Attempt attempt = attemptOn(source, working);
    ASSERT_EQ(attempt.outcome, AttemptOutcome::Passed) << attempt.message;
    ASSERT_EQ(attempt.audio.size(), 1u);
    EXPECT_EQ(attempt.audio[0].packets, transcodetest::readStreams(source)[1].packets);
    EXPECT_EQ(attempt.frames, 50);
    EXPECT_EQ(writtenFileProblem(working, attempt), "");
}

TEST(TranscodeAttempt, SourceDefectsEndTheTranscode)
{
    // 20 fps, so that a picture starts exactly 2.5 s in.
    const std::string plain = clip("plain3.mp4", join({{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=20:duration=3"},
                                                       kX264, {"-g", "250"}}));
    ASSERT_FALSE(plain.empty());
    const std::string folderPath = transcodetest::clipFolder();

    // Every video payload zeroed: the decoder refuses the packets.
    const std::string blank = folderPath + "/blank.mp4";
    ASSERT_TRUE(transcodetest::remux(plain, blank, [](AVPacket &packet, const AVStream &) {
        std::memset(packet.data, 0, std::size_t(packet.size));
        return true;
    }));
    // A video stream without a single packet: nothing to decode at all.
    const std::string empty = folderPath + "/pictureless.mkv";
    const std::string withAudio = clip("aac.mp4", join({videoInput(), sineInput(), kX264, {"-c:a", "aac"}}));
    ASSERT_TRUE(transcodetest::remux(withAudio, empty, [](AVPacket &, const AVStream &stream) {
        return stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO;
    }));
    // The picture 2.5 s after the start loses the middle of its slice data.
    const std::string damaged = folderPath + "/damaged.mp4";
    ASSERT_TRUE(transcodetest::remux(plain, damaged, [](AVPacket &packet, const AVStream &stream) {
        if (packet.pts * stream.time_base.num * 2 == std::int64_t(stream.time_base.den) * 5 && packet.size > 64) {
            std::uint32_t state = 20240611u;
            for (int i = 40; i < packet.size - 8; ++i) {
                state = state * 1664525u + 1013904223u;
                packet.data[i] = std::uint8_t(state >> 24);
            }
        }
        return true;
    }));
    // The picture size halves after 2 s.
    const std::string resized = transcodetest::joinedTsClip("resized.ts", join({videoInput(), kX264}),
                                                            join({videoInput(2, "160x120"), kX264}));
    ASSERT_FALSE(resized.empty());

    struct Defect
    {
        std::string label;
        std::string source;
        TranscodeStatus status;
        std::string message;
    };
    for (const Defect &defect :
         {Defect{"blank", blank, TranscodeStatus::DecodeFailed, "a source frame failed to decode"},
          Defect{"pictureless", empty, TranscodeStatus::DecodeFailed, "no video frame decoded"},
          Defect{"damaged", damaged, TranscodeStatus::DecodeFailed,
                 "a source frame is damaged at 2.500 s; re-export the file"},
          Defect{"resized", resized, TranscodeStatus::Unsupported,
                 "the picture size changes mid-file; re-export at one size"},
          Defect{"missing", folderPath + "/nothing.mp4", TranscodeStatus::OpenFailed, ""}}) {
        SCOPED_TRACE(defect.label);
        fixtures::TempFolder folder;
        const Attempt attempt = attemptOn(defect.source, folder.file("copy.mov.part"));
        EXPECT_EQ(attempt.outcome, AttemptOutcome::Fatal);
        EXPECT_EQ(attempt.status, defect.status);
        if (!defect.message.empty()) {
            EXPECT_EQ(attempt.message, defect.message);
        } else {
            EXPECT_EQ(attempt.message.rfind("cannot open the source: ", 0), 0u) << attempt.message;
        }
    }
}

TEST(TranscodeAttempt, OnlyPictureAndAudioAreCarried)
{
    const std::string subtitles = transcodetest::clipFolder() + "/words.srt";
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
    const std::string source = clip("subtitled.mkv", join({videoInput(), sineInput(), {"-i", subtitles}, kX264,
                                                           {"-c:a", "aac", "-c:s", "srt", "-map", "0", "-map", "1",
                                                            "-map", "2"}}));
    ASSERT_FALSE(source.empty());
    fixtures::TempFolder folder;
    const std::string working = folder.file("copy.mov.part");
    const Attempt attempt = attemptOn(source, working);
    ASSERT_EQ(attempt.outcome, AttemptOutcome::Passed) << attempt.message;
    const auto streams = transcodetest::readStreams(working);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codecType, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(streams[1].codecType, AVMEDIA_TYPE_AUDIO);
}

// The pixel aspect ratio comes from the pictures when the container has
// none, and a rotation travels with the stream.
TEST(TranscodeAttempt, AspectRatioAndRotationReachTheCopy)
{
    const std::string bare =
        clip("wide.h264", join({videoInput(), kX264, {"-vf", "setsar=2/1", "-f", "h264"}}));
    const std::string upright = clip("upright.mp4", join({videoInput(), kX264}));
    ASSERT_FALSE(bare.empty());
    ASSERT_FALSE(upright.empty());
    // As a phone writes it: the pictures upright, a display matrix turning them.
    const std::string rotated = transcodetest::clipFolder() + "/rotated.mp4";
    ASSERT_TRUE(transcodetest::remux(
        upright, rotated, [](AVPacket &, const AVStream &) { return true; },
        [](AVStream &out, const AVStream &) {
            auto *matrix = reinterpret_cast<std::int32_t *>(
                av_stream_new_side_data(&out, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
            if (matrix)
                av_display_rotation_set(matrix, 90.0);
        }));
    ASSERT_TRUE(transcodetest::readStreams(rotated)[0].hasDisplayMatrix);

    fixtures::TempFolder folder;
    const std::string wideCopy = folder.file("wide.mov.part");
    Attempt attempt = attemptOn(bare, wideCopy);
    ASSERT_EQ(attempt.outcome, AttemptOutcome::Passed) << attempt.message;
    AVFormatContext *format = nullptr;
    ASSERT_GE(avformat_open_input(&format, wideCopy.c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(format, nullptr);
    EXPECT_EQ(format->streams[0]->codecpar->sample_aspect_ratio.num, 2);
    EXPECT_EQ(format->streams[0]->codecpar->sample_aspect_ratio.den, 1);
    avformat_close_input(&format);

    const std::string rotatedCopy = folder.file("rotated.mov.part");
    attempt = attemptOn(rotated, rotatedCopy);
    ASSERT_EQ(attempt.outcome, AttemptOutcome::Passed) << attempt.message;
    EXPECT_TRUE(transcodetest::readStreams(rotatedCopy)[0].hasDisplayMatrix);
}

TEST(TranscodeAttempt, ProgressAnsweringFalseCancelsAfterThatPicture)
{
    const std::string source = clip("aac.mp4", join({videoInput(), sineInput(), kX264, {"-c:a", "aac"}}));
    ASSERT_FALSE(source.empty());
    codec::TranscodeOptions options = lenient();
    std::vector<std::int64_t> positions;
    std::int64_t duration = 0;
    options.progress = [&](std::int64_t position, std::int64_t total, int number) {
        positions.push_back(position);
        duration = total;
        EXPECT_EQ(number, 1);
        return false;
    };
    fixtures::TempFolder folder;
    const Attempt attempt = attemptOn(source, folder.file("copy.mov.part"), options);
    EXPECT_EQ(attempt.outcome, AttemptOutcome::Fatal);
    EXPECT_EQ(attempt.status, TranscodeStatus::Cancelled);
    EXPECT_EQ(attempt.message, "cancelled");
    EXPECT_EQ(attempt.frames, 1);
    EXPECT_EQ(positions, std::vector<std::int64_t>{0});
    EXPECT_GE(duration, 2'000'000);
}

// The written-file check against a copy that lost one packet after the
// muxer: each loss is named by the stream it hit.
TEST(TranscodeAttempt, WrittenFileCheckFindsALostPacket)
{
    const std::string source = clip("two.mkv", join({videoInput(), sineInput(), sineInput(2, 44100, 1), kX264,
                                                     {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a:0", "aac",
                                                      "-c:a:1", "flac"}}));
    ASSERT_FALSE(source.empty());
    fixtures::TempFolder folder;
    const std::string working = folder.file("copy.mov.part");
    const Attempt attempt = attemptOn(source, working);
    ASSERT_EQ(attempt.outcome, AttemptOutcome::Passed) << attempt.message;
    ASSERT_EQ(attempt.audio.size(), 2u);

    struct Loss
    {
        const char *label;
        int outputIndex; // -1: nothing lost
        std::string problem;
    };
    for (const Loss &loss : {Loss{"none", -1, ""}, Loss{"video", 0, "the written video has 49 frames, not 50, or "
                                                                       "different timestamps"},
                             Loss{"first_audio", attempt.audio[0].outputIndex, "audio stream 1 was not written exactly"},
                             Loss{"second_audio", attempt.audio[1].outputIndex,
                                  "audio stream 2 was not written exactly"}}) {
        SCOPED_TRACE(loss.label);
        const std::string lossy = folder.file(std::string(loss.label) + ".mov");
        int seen = 0;
        ASSERT_TRUE(transcodetest::remux(working, lossy, [&](AVPacket &packet, const AVStream &) {
            return packet.stream_index != loss.outputIndex || ++seen != 3;
        }));
        EXPECT_EQ(writtenFileProblem(lossy, attempt), loss.problem);
    }
    EXPECT_EQ(writtenFileProblem(folder.file("absent.mov"), attempt), "the written file does not open");
}

TEST(TranscodeAttempt, Texts)
{
    EXPECT_EQ(rateText(Rate{51'840'000, 0.0}), "51.8 Mbit/s");
    EXPECT_EQ(rateText(Rate{0, 0.8}), "quality 0.80");
    for (const auto &[path, name] : std::vector<std::pair<std::string, std::string>>{
             {"/media/clip.mov", "clip.mov"}, {"C:\\media\\clip.mov", "clip.mov"}, {"clip.mov", "clip.mov"},
             {"media/", ""}}) {
        EXPECT_EQ(fileName(path), name) << path;
    }
    EXPECT_TRUE(utf8Path("/tmp/M\xc3\xbcnchen.mov").filename().u8string() == u8"M\u00fcnchen.mov");
}

} // namespace
