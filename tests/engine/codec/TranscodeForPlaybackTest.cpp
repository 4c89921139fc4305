#include "engine/codec/HardwareHooks.h"
#include "engine/codec/PlanePsnr.h"
#include "engine/codec/ProbePlayback.h"
#include "engine/codec/TranscodeAttempt.h"
#include "engine/codec/TranscodeForPlayback.h"
#include "engine/codec/TranscodeResult.h"
#include "tests/engine/codec/EncodeTestSupport.h"
#include "tests/engine/codec/LogCapture.h"
#include "tests/engine/codec/TranscodeTestSupport.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using codec::PlaybackPath;
using codec::PlaybackReason;
using codec::PlaybackVerdict;
using codec::TranscodeOptions;
using codec::TranscodeResult;
using codec::TranscodeStatus;
using transcodetest::clip;
using transcodetest::sineInput;
using transcodetest::videoInput;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<std::string> join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<std::string> kX264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

std::string mp4Clip()
{
    return clip("aac.mp4", join({videoInput(), sineInput(), kX264, {"-c:a", "aac"}}));
}

std::string aviClip()
{
    return clip("mjpeg.avi",
                join({videoInput(), sineInput(), {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p", "-c:a", "mp2"}}));
}

TranscodeOptions gated()
{
    TranscodeOptions options;
    options.minPsnrDb = 45.0;
    options.ratesPerRung = 3;
    options.checkPlaybackPath = true;
    options.probeBudget = 5000;
    return options;
}

// Keeps the ladder to the software rung and the probe off any real device,
// so the outcome does not depend on the machine's GPU.
class Transcode : public ::testing::Test
{
protected:
    void TearDown() override
    {
        codec::detail::setTranscodeProbe(nullptr);
        codec::detail::setTranscodeThreadStarter({});
    }

    encodetest::RenderNodeScope m_noGpu{false};
    fixtures::TempFolder m_folder;
};

TEST(TranscodeRecords, NamesAndUntouchedResult)
{
    const std::vector<std::pair<int, std::string>> names{{0, "Ok"},           {1, "Cancelled"},   {2, "Unsupported"},
                                                         {3, "OpenFailed"},   {4, "DecodeFailed"}, {5, "EncodeFailed"},
                                                         {6, "WriteFailed"},  {7, "QualityGate"}, {8, "PathGate"},
                                                         {9, "?"},            {-1, "?"}};
    for (const auto &[value, name] : names)
        EXPECT_EQ(codec::transcodeStatusName(TranscodeStatus(value)), name) << value;

    const TranscodeResult untouched;
    EXPECT_EQ(untouched.status, TranscodeStatus::OpenFailed);
    EXPECT_EQ(untouched.message, "");
    EXPECT_EQ(untouched.encoder, "");
    EXPECT_EQ(untouched.bitrate, 0);
    EXPECT_EQ(untouched.quality, 0.0);
    EXPECT_EQ(untouched.attempts, 0);
    EXPECT_EQ(untouched.frames, 0);
    EXPECT_EQ(untouched.worstY, kInf);
    EXPECT_EQ(untouched.worstU, kInf);
    EXPECT_EQ(untouched.worstV, kInf);
    EXPECT_EQ(untouched.worstAtUs, 0);
    EXPECT_EQ(untouched.verdict.path, PlaybackPath::Unknown);
    EXPECT_EQ(untouched.verdict.reason, PlaybackReason::None);
    EXPECT_EQ(untouched.verdict.width, 0);
}

TEST(TranscodeRates, PerRungAndSize)
{
    struct Case
    {
        std::string rung;
        int width, height, fpsNum, fpsDen, rates;
        std::vector<std::int64_t> bitrates;
        std::vector<double> qualities;
    };
    for (const Case &c : std::vector<Case>{
             {"libx264", 1920, 1080, 25, 1, 3, {51'840'000, 103'680'000, 207'360'000}, {}},
             {"h264_vaapi", 1920, 1080, 25, 1, 3, {51'840'000, 103'680'000, 207'360'000}, {}},
             {"libx264", 3840, 2160, 60, 1, 3, {240'000'000}, {}},
             {"libx264", 1920, 1080, 30000, 1001, 2, {62'145'854, 124'291'708}, {}},
             {"libx264", 1920, 1080, 25, 1, 0, {}, {}},
             {"h264_videotoolbox", 1920, 1080, 25, 1, 2, {0, 0}, {0.8, 0.9}},
             {"h264_videotoolbox", 1920, 1080, 25, 1, 5, {0, 0, 0}, {0.8, 0.9, 0.95}},
             {"h264_videotoolbox (software)", 1920, 1080, 25, 1, 3, {51'840'000}, {0.0}},
         }) {
        SCOPED_TRACE(c.rung + " " + std::to_string(c.width) + " rates " + std::to_string(c.rates));
        const auto rates = codec::detail::rungRates(c.rung, c.width, c.height, c.fpsNum, c.fpsDen, c.rates);
        std::vector<std::int64_t> bitrates;
        std::vector<double> qualities;
        for (const auto &rate : rates) {
            bitrates.push_back(rate.bitrate);
            qualities.push_back(rate.quality);
        }
        EXPECT_EQ(bitrates, c.bitrates);
        if (!c.qualities.empty()) {
            EXPECT_EQ(qualities, c.qualities);
        }
    }
}

TEST(TranscodePathGate, AcceptsTheGpuPathsAndThisPlatformsCleanH264Paths)
{
    struct Case
    {
        PlaybackPath path;
        PlaybackReason reason;
        bool accepted;
    };
    for (const Case &c : {Case{PlaybackPath::ZeroCopy, PlaybackReason::None, true},
                          Case{PlaybackPath::GpuCopy, PlaybackReason::None, true},
                          Case{PlaybackPath::CpuDecode, PlaybackReason::NoHardwareDevice, true},
                          Case{PlaybackPath::CpuReadback, PlaybackReason::NoNativePath, true},
                          Case{PlaybackPath::CpuDecode, PlaybackReason::NoHardwareDecoder, false},
                          Case{PlaybackPath::CpuDecode, PlaybackReason::SoftwareRequested, false},
                          Case{PlaybackPath::CpuReadback, PlaybackReason::SizeRefused, false},
                          Case{PlaybackPath::CpuConvert, PlaybackReason::NoHardwareDevice, false},
                          Case{PlaybackPath::Still, PlaybackReason::None, false},
                          Case{PlaybackPath::Unknown, PlaybackReason::BudgetExceeded, false}}) {
        PlaybackVerdict verdict;
        verdict.path = c.path;
        verdict.reason = c.reason;
        EXPECT_EQ(codec::detail::pathGateAccepts(verdict), c.accepted)
            << codec::playbackPathName(c.path) << " " << codec::playbackReasonName(c.reason);
    }
}

TEST_F(Transcode, RefusalsWriteNothingAndLeaveTheSource)
{
    const std::string mp4 = mp4Clip();
    ASSERT_FALSE(mp4.empty());
    // Copies of the clip the refusals may be tempted to write over.
    const std::string own = m_folder.file("own.mp4");
    std::filesystem::copy_file(mp4, own);
    const std::string linked = m_folder.file("linked.mp4");
    ASSERT_EQ(link(own.c_str(), linked.c_str()), 0);
    std::filesystem::create_directory(m_folder.file("sub"));
    const std::string working = m_folder.file("target.mov.part");
    std::filesystem::copy_file(mp4, working);
    const std::string original = transcodetest::fileBytes(own);

    // No container here stores NV16 pictures; its refusal text is the
    // reference source's, checked with the frame verifier.
    const auto raw = [](const std::string &name, const std::string &size, const std::string &format) {
        return clip(name, join({videoInput(1), {"-vf", "scale=" + size, "-c:v", "rawvideo", "-pix_fmt", format,
                                                "-f", "nut"}}));
    };
    const std::string still = clip("still.png", join({videoInput(1), {"-frames:v", "1"}}));
    const std::string interlaced =
        clip("interlaced.mkv", join({videoInput(1), {"-c:v", "ffv1", "-field_order", "tt"}}));

    struct Refusal
    {
        const char *label;
        std::string source;
        std::string destination;
        TranscodeStatus status;
        std::string message;
    };
    const std::string sameFile = "the destination is the source; Optimize never writes over the original";
    for (const Refusal &r : std::vector<Refusal>{
             {"same_path", own, own, TranscodeStatus::Unsupported, sameFile},
             {"other_form", own, m_folder.file("sub/../own.mp4"), TranscodeStatus::Unsupported, sameFile},
             {"hard_link", own, linked, TranscodeStatus::Unsupported, sameFile},
             {"working_file", working, m_folder.file("target.mov"), TranscodeStatus::Unsupported,
              "the source is the destination's working file; Optimize never writes over the original"},
             {"still", still, m_folder.file("out.mov"), TranscodeStatus::Unsupported,
              "a still is already decoded once; there is nothing to optimize"},
             {"tiny", raw("tiny.nut", "8:8", "yuv420p"), m_folder.file("out.mov"), TranscodeStatus::Unsupported,
              "pictures below 16x16 cannot be encoded"},
             {"odd", raw("odd.nut", "321:240", "yuv444p"), m_folder.file("out.mov"), TranscodeStatus::Unsupported,
              "an odd size cannot be 4:2:0 without changing the picture; re-export at an even size"},
             {"interlaced", interlaced, m_folder.file("out.mov"), TranscodeStatus::Unsupported,
              "interlaced: the runtime deinterlaces it; re-export progressive"},
             {"ten_bit", raw("p10.nut", "320:240", "yuv420p10le"), m_folder.file("out.mov"),
              TranscodeStatus::Unsupported, "yuv420p10le plays at 10-bit today; 8-bit H.264 would lose precision"},
             {"rgb", raw("rgb.nut", "320:240", "rgb24"), m_folder.file("out.mov"), TranscodeStatus::Unsupported,
              "rgb24 is RGB; re-export as 8-bit 4:2:0 H.264"},
             {"no_video", clip("tone.m4a", join({sineInput(1), {"-c:a", "aac"}})), m_folder.file("out.mov"),
              TranscodeStatus::Unsupported, "the source has no video stream"},
         }) {
        SCOPED_TRACE(r.label);
        ASSERT_FALSE(r.source.empty());
        const TranscodeResult result = codec::transcodeForPlayback(r.source, r.destination, gated());
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.message, r.message);
        EXPECT_EQ(result.attempts, 0);
        EXPECT_FALSE(transcodetest::exists(m_folder.file("out.mov")));
        EXPECT_FALSE(transcodetest::exists(m_folder.file("out.mov.part")));
    }
    EXPECT_EQ(transcodetest::fileBytes(own), original);
    EXPECT_EQ(transcodetest::fileBytes(linked), original);
    EXPECT_FALSE(transcodetest::exists(own + ".part"));
}

// Decodes every picture of the first video stream of `path`.
std::vector<codec::OwnedFrame> decodeAll(const std::string &path)
{
    std::vector<codec::OwnedFrame> frames;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return frames;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext *context = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    avcodec_open2(context, decoder, nullptr);
    AVPacket *packet = av_packet_alloc();
    auto drain = [&] {
        for (;;) {
            codec::OwnedFrame frame(av_frame_alloc());
            if (avcodec_receive_frame(context, frame.get()) < 0)
                break;
            frames.push_back(std::move(frame));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(context, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

TEST_F(Transcode, AcceptedCopiesHoldEverySourcePicture)
{
    struct Case
    {
        const char *label;
        std::string source;
        AVCodecID audio;
        std::string summary;
    };
    for (const Case &c : {Case{"h264_aac_mp4", mp4Clip(), AV_CODEC_ID_AAC, "copy"},
                          Case{"mjpeg_mp2_avi", aviClip(), AV_CODEC_ID_PCM_S16LE, "pcm"}}) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.source.empty());
        const std::string destination = m_folder.file(std::string(c.label) + ".mov");
        std::ofstream(destination) << "an earlier copy";
        LogCapture log;
        const TranscodeResult result = codec::transcodeForPlayback(c.source, destination, gated());
        ASSERT_EQ(result.status, TranscodeStatus::Ok) << result.message;
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(result.encoder, "libx264");
        EXPECT_EQ(result.bitrate, 1'920'000);
        EXPECT_EQ(result.attempts, 1);
        EXPECT_EQ(result.frames, 50);
        EXPECT_GE(std::min({result.worstY, result.worstU, result.worstV}), 45.0);
        EXPECT_EQ(result.verdict.path, PlaybackPath::CpuDecode);
        EXPECT_FALSE(transcodetest::exists(destination + ".part"));

        const auto streams = transcodetest::readStreams(destination);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].codecId, AV_CODEC_ID_H264);
        EXPECT_EQ(streams[1].codecId, c.audio);
        AVFormatContext *format = nullptr;
        ASSERT_GE(avformat_open_input(&format, destination.c_str(), nullptr, nullptr), 0);
        avformat_find_stream_info(format, nullptr);
        EXPECT_EQ(format->streams[0]->codecpar->profile, FF_PROFILE_H264_HIGH);
        EXPECT_STREQ(format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2");
        avformat_close_input(&format);

        // Checked here independently of the transcode's own verifier.
        const auto sourcePictures = decodeAll(c.source);
        const auto copyPictures = decodeAll(destination);
        ASSERT_EQ(copyPictures.size(), sourcePictures.size());
        for (std::size_t i = 0; i < copyPictures.size(); ++i) {
            const codec::PlanePsnr psnr = codec::detail::planePsnr(*sourcePictures[i], *copyPictures[i]);
            ASSERT_GE(std::min({psnr.y, psnr.u, psnr.v}), 45.0) << "picture " << i;
        }

        const auto info = log.lines("codec");
        const auto line = std::find_if(info.begin(), info.end(),
                                       [](const LogCapture::Line &l) { return l.level == logging::Level::Info; });
        ASSERT_NE(line, info.end());
        EXPECT_EQ(line->text.rfind("optimize: \"" + codec::detail::fileName(c.source) + "\" -> libx264 320x240, "
                                   "1.9 Mbit/s, attempt 1, worst Y/U/V ", 0), 0u) << line->text;
        EXPECT_NE(line->text.find(" dB, 50 frames, audio " + c.summary + ", CpuDecode"), std::string::npos)
            << line->text;
        EXPECT_TRUE(std::any_of(info.begin(), info.end(), [](const LogCapture::Line &l) {
            return l.level == logging::Level::Debug && l.text == "optimize: attempt 1 on libx264 at 1.9 Mbit/s";
        }));
    }
}

TEST_F(Transcode, QualityGateDescribesTheSmallestMissAndKeepsTheDestination)
{
    const std::string source = mp4Clip();
    ASSERT_FALSE(source.empty());
    const std::string destination = m_folder.file("kept.mov");
    std::ofstream(destination) << "an earlier copy";
    TranscodeOptions options = gated();
    options.minPsnrDb = 99.0;
    LogCapture log;
    const TranscodeResult result = codec::transcodeForPlayback(source, destination, options);
    EXPECT_EQ(result.status, TranscodeStatus::QualityGate);
    EXPECT_EQ(result.attempts, 3);
    EXPECT_EQ(result.encoder, "");
    EXPECT_EQ(result.frames, 0);
    EXPECT_EQ(transcodetest::fileBytes(destination), "an earlier copy");
    EXPECT_FALSE(transcodetest::exists(destination + ".part"));

    // The same three encodes, one by one: the result is the smallest miss.
    double smallest = kInf;
    std::string expected;
    codec::detail::Attempt best;
    for (const auto &rate : codec::detail::rungRates("libx264", 320, 240, 25, 1, 3)) {
        const codec::detail::Attempt attempt =
            codec::detail::runAttempt(source, m_folder.file("probe.mov.part"), "libx264", rate, 1, options);
        ASSERT_EQ(attempt.outcome, codec::detail::AttemptOutcome::QualityMiss);
        const double value = std::min({attempt.worstY, attempt.worstU, attempt.worstV});
        if (value < smallest) {
            smallest = value;
            best = attempt;
            expected = "no encode was visually lossless (libx264 at " + codec::detail::rateText(rate) + ": "
                       + codec::detail::describeWorst({attempt.worstY, attempt.worstU, attempt.worstV},
                                                      double(attempt.worstAtUs) / 1e6, 99.0)
                       + ")";
        }
    }
    EXPECT_EQ(result.message, expected);
    EXPECT_EQ(result.worstY, best.worstY);
    EXPECT_EQ(result.worstU, best.worstU);
    EXPECT_EQ(result.worstV, best.worstV);
    EXPECT_EQ(result.worstAtUs, best.worstAtUs);

    const auto lines = log.lines("codec");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogCapture::Line &l) {
        return l.level == logging::Level::Warning && l.text == "optimize: \"aac.mp4\" QualityGate: " + expected;
    }));
}

TEST(TranscodeMisses, TheSmallestMissIsKeptAndATieKeepsTheFirst)
{
    struct Case
    {
        const char *label;
        bool anyRecorded;
        double recorded;
        codec::PlanePsnr miss;
        bool replaces;
    };
    for (const Case &c : {Case{"first", false, 0.0, {50.0, 60.0, 60.0}, true},
                          Case{"lower_chroma", true, 41.2, {45.0, 39.0, 44.0}, true},
                          Case{"tie", true, 39.0, {39.0, 50.0, 50.0}, false},
                          Case{"higher", true, 39.0, {41.2, 45.0, 45.0}, false}}) {
        EXPECT_EQ(codec::detail::missReplaces(c.anyRecorded, c.recorded, c.miss), c.replaces) << c.label;
    }
}

PlaybackVerdict convertVerdict(const std::string &, std::int64_t)
{
    PlaybackVerdict verdict;
    verdict.path = PlaybackPath::CpuConvert;
    verdict.reason = PlaybackReason::FormatUnsupported;
    verdict.codec = "h264";
    return verdict;
}

int g_probes = 0;

PlaybackVerdict slowOnce(const std::string &file, std::int64_t budget)
{
    if (++g_probes == 1) {
        PlaybackVerdict verdict;
        verdict.reason = PlaybackReason::BudgetExceeded;
        return verdict;
    }
    return codec::probePlayback(file, budget);
}

PlaybackVerdict alwaysSlow(const std::string &, std::int64_t)
{
    ++g_probes;
    PlaybackVerdict verdict;
    verdict.reason = PlaybackReason::BudgetExceeded;
    return verdict;
}

TEST_F(Transcode, PathGateProbesAgainAfterABudgetOverrun)
{
    const std::string source = mp4Clip();
    ASSERT_FALSE(source.empty());
    const std::string destination = m_folder.file("gated.mov");

    codec::detail::setTranscodeProbe(&convertVerdict);
    TranscodeResult result = codec::transcodeForPlayback(source, destination, gated());
    EXPECT_EQ(result.status, TranscodeStatus::PathGate);
    EXPECT_EQ(result.message, "the output would not play on the GPU: libx264: the output plays CpuConvert; ");
    EXPECT_EQ(result.verdict.path, PlaybackPath::CpuConvert);
    EXPECT_EQ(result.verdict.reason, PlaybackReason::FormatUnsupported);
    EXPECT_EQ(result.attempts, 1);
    EXPECT_FALSE(transcodetest::exists(destination));
    EXPECT_FALSE(transcodetest::exists(destination + ".part"));

    g_probes = 0;
    codec::detail::setTranscodeProbe(&alwaysSlow);
    result = codec::transcodeForPlayback(source, destination, gated());
    EXPECT_EQ(g_probes, 2);
    EXPECT_EQ(result.status, TranscodeStatus::PathGate);
    EXPECT_EQ(result.message, "the output would not play on the GPU: libx264: the output plays Unknown; ");
    EXPECT_EQ(result.verdict.reason, PlaybackReason::BudgetExceeded);

    g_probes = 0;
    codec::detail::setTranscodeProbe(&slowOnce);
    result = codec::transcodeForPlayback(source, destination, gated());
    EXPECT_EQ(g_probes, 2);
    EXPECT_EQ(result.status, TranscodeStatus::Ok) << result.message;
    EXPECT_EQ(result.verdict.path, PlaybackPath::CpuDecode);
    EXPECT_TRUE(transcodetest::exists(destination));

    // With the check off nothing is probed and the verdict stays new.
    g_probes = 0;
    codec::detail::setTranscodeProbe(&alwaysSlow);
    TranscodeOptions ungated = gated();
    ungated.checkPlaybackPath = false;
    result = codec::transcodeForPlayback(source, destination, ungated);
    EXPECT_EQ(result.status, TranscodeStatus::Ok) << result.message;
    EXPECT_EQ(g_probes, 0);
    EXPECT_EQ(result.verdict.path, PlaybackPath::Unknown);
    EXPECT_EQ(result.verdict.reason, PlaybackReason::None);
}

TEST_F(Transcode, EndsWithoutACopy)
{
    const std::string source = mp4Clip();
    const std::string resized = transcodetest::joinedTsClip("resized.ts", join({videoInput(), kX264}),
                                                            join({videoInput(2, "160x120"), kX264}));
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(resized.empty());
    const std::string destination = m_folder.file("none.mov");

    // Cancelled during the second attempt (the first misses the threshold).
    TranscodeOptions options = gated();
    options.minPsnrDb = 99.0;
    std::vector<int> attemptsSeen;
    options.progress = [&](std::int64_t, std::int64_t, int attempt) {
        if (attemptsSeen.empty() || attemptsSeen.back() != attempt)
            attemptsSeen.push_back(attempt);
        return attempt < 2;
    };
    TranscodeResult result = codec::transcodeForPlayback(source, destination, options);
    EXPECT_EQ(result.status, TranscodeStatus::Cancelled);
    EXPECT_EQ(result.message, "cancelled");
    EXPECT_EQ(result.attempts, 2);
    EXPECT_EQ(attemptsSeen, (std::vector<int>{1, 2}));
    EXPECT_FALSE(transcodetest::exists(destination + ".part"));

    // No rate at all: nothing tried, the notes of the ladder only.
    options = gated();
    options.ratesPerRung = 0;
    result = codec::transcodeForPlayback(source, destination, options);
    EXPECT_EQ(result.status, TranscodeStatus::EncodeFailed);
    EXPECT_EQ(result.message, "no encoder succeeded: ");
    EXPECT_EQ(result.attempts, 0);

    // A picture size that changes is the source's defect, found on the
    // first attempt.
    result = codec::transcodeForPlayback(resized, destination, gated());
    EXPECT_EQ(result.status, TranscodeStatus::Unsupported);
    EXPECT_EQ(result.message, "the picture size changes mid-file; re-export at one size");
    EXPECT_EQ(result.attempts, 1);

    // The thread cannot be started.
    codec::detail::setTranscodeThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    LogCapture log;
    result = codec::transcodeForPlayback(source, destination, gated());
    EXPECT_EQ(result.status, TranscodeStatus::WriteFailed);
    const std::string text = std::make_error_code(std::errc::resource_unavailable_try_again).message();
    EXPECT_EQ(result.message, "internal error: cannot start the transcode thread: " + text);
    EXPECT_EQ(result.attempts, 0);
    const auto lines = log.lines("codec");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, logging::Level::Warning);
    EXPECT_EQ(lines[0].text, "optimize: \"aac.mp4\" WriteFailed: " + result.message);
    EXPECT_FALSE(transcodetest::exists(destination));
    EXPECT_FALSE(transcodetest::exists(destination + ".part"));
}

} // namespace
