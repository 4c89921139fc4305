#include "engine/codec/FileVideoEncoder.h"
#include "engine/codec/FrameVerifier.h"
#include "engine/codec/OptimizeCanHelp.h"
#include "engine/codec/PlanePsnr.h"
#include "engine/codec/ReferenceSource.h"
#include "tests/engine/codec/EncodeTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using codec::OwnedFrame;
using codec::PlanePsnr;
using namespace codec::detail;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A picture of one luma value and one value per chroma plane.
OwnedFrame solidFrame(int format, int width, int height, int y, int u, int v)
{
    OwnedFrame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int row = 0; row < height; ++row)
        std::memset(frame->data[0] + row * frame->linesize[0], y, std::size_t(width));
    for (int row = 0; row < (height + 1) / 2; ++row) {
        for (int column = 0; column < (width + 1) / 2; ++column) {
            if (format == AV_PIX_FMT_NV12) {
                frame->data[1][row * frame->linesize[1] + 2 * column] = std::uint8_t(u);
                frame->data[1][row * frame->linesize[1] + 2 * column + 1] = std::uint8_t(v);
            } else {
                frame->data[1][row * frame->linesize[1] + column] = std::uint8_t(u);
                frame->data[2][row * frame->linesize[2] + column] = std::uint8_t(v);
            }
        }
    }
    return frame;
}

double psnrOfMse(double mse)
{
    return 10.0 * std::log10(65025.0 / mse);
}

TEST(PlanePsnr, PerPlaneValuesAcrossSizesAndLayouts)
{
    ReferenceSource source;
    const OwnedFrame planar = encodetest::makePicture(AV_PIX_FMT_YUV420P, 64, 48, 3);
    const OwnedFrame converted = source.make(*planar, AV_PIX_FMT_NV12);
    ASSERT_TRUE(converted) << source.lastError();

    struct Case
    {
        const char *label;
        OwnedFrame reference;
        OwnedFrame decoded;
        PlanePsnr expected;
    };
    Case cases[] = {
        {"a planar picture against its own NV12 conversion", encodetest::makePicture(AV_PIX_FMT_YUV420P, 64, 48, 3),
         encodetest::makePicture(AV_PIX_FMT_NV12, 64, 48, 3), {kInf, kInf, kInf}},
        {"different sizes", solidFrame(AV_PIX_FMT_NV12, 16, 16, 100, 100, 100),
         solidFrame(AV_PIX_FMT_NV12, 16, 18, 100, 100, 100), {0.0, 0.0, 0.0}},
        // One chroma sample per plane: U off by 2 (squared error 4 over one
        // sample), V equal; every luma sample off by 1.
        {"2x2, mixed layouts", solidFrame(AV_PIX_FMT_NV12, 2, 2, 100, 100, 100),
         solidFrame(AV_PIX_FMT_YUV420P, 2, 2, 101, 102, 100), {psnrOfMse(1.0), psnrOfMse(4.0), kInf}},
        {"one pixel high has no chroma to compare", solidFrame(AV_PIX_FMT_YUV420P, 8, 1, 100, 100, 100),
         solidFrame(AV_PIX_FMT_YUV420P, 8, 1, 103, 10, 10), {psnrOfMse(9.0), kInf, kInf}},
        {"V alone differs", solidFrame(AV_PIX_FMT_YUV420P, 16, 16, 50, 60, 70),
         solidFrame(AV_PIX_FMT_NV12, 16, 16, 50, 60, 75), {kInf, kInf, psnrOfMse(25.0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.reference && c.decoded);
        const PlanePsnr psnr = planePsnr(*c.reference, *c.decoded);
        EXPECT_DOUBLE_EQ(psnr.y, c.expected.y);
        EXPECT_DOUBLE_EQ(psnr.u, c.expected.u);
        EXPECT_DOUBLE_EQ(psnr.v, c.expected.v);
    }
    const PlanePsnr own = planePsnr(*planar, *converted);
    EXPECT_EQ(own.y, kInf);
    EXPECT_EQ(own.u, kInf);
    EXPECT_EQ(own.v, kInf);
}

TEST(PlanePsnr, DescribeWorstNamesTheWeakestPlaneTiesGoingToY)
{
    struct Case
    {
        PlanePsnr psnr;
        double seconds;
        double threshold;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{40.0, 39.96, 41.0}, 2.5, 45.0, "U 40.0 dB at 2.500 s, below 45.0"},
        {{40.0, 40.0, 40.0}, 0.0, 45.0, "Y 40.0 dB at 0.000 s, below 45.0"},
        {{41.0, 40.0, 40.0}, 1.0, 45.0, "U 40.0 dB at 1.000 s, below 45.0"},
        {{41.0, 41.0, 40.5}, 0.04, 44.95, "V 40.5 dB at 0.040 s, below 45.0"},
        {{12.25, kInf, kInf}, 3600.125, 45.0, "Y 12.2 dB at 3600.125 s, below 45.0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describeWorst(c.psnr, c.seconds, c.threshold), c.text);
}

TEST(ReferenceSource, RefusalsByPixelFormat)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {AV_PIX_FMT_NV16, "nv16 plays with full-height chroma today; 4:2:0 would lose it"},
        {AV_PIX_FMT_YUV420P10LE, "yuv420p10le plays at 10-bit today; 8-bit H.264 would lose precision"},
        {AV_PIX_FMT_RGB24, "rgb24 is RGB; re-export as 8-bit 4:2:0 H.264"},
        {AV_PIX_FMT_BGRA, "bgra is RGB; re-export as 8-bit 4:2:0 H.264"},
        {AV_PIX_FMT_NONE, "an unknown pixel format"},
        {AV_PIX_FMT_VAAPI, "vaapi cannot be converted"},
        {AV_PIX_FMT_YUV420P, ""},
        {AV_PIX_FMT_YUVJ420P, ""},
        {AV_PIX_FMT_NV12, ""},
        {AV_PIX_FMT_YUV422P, ""},
    };
    for (const auto &[format, text] : cases) {
        SCOPED_TRACE(format);
        EXPECT_EQ(referenceRefusal(format), text);
    }
}

TEST(ReferenceSource, MakesTheSamePictureInTheTargetFormatWithItsProperties)
{
    ReferenceSource source;
    for (const int from : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV422P}) {
        for (const int to : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(AVPixelFormat(from))) + " to "
                         + av_get_pix_fmt_name(AVPixelFormat(to)));
            const bool fourTwoZero = from != AV_PIX_FMT_YUV422P;
            OwnedFrame picture = encodetest::makePicture(fourTwoZero ? from : AV_PIX_FMT_YUV420P, 64, 32, 5);
            if (!fourTwoZero) {
                // 4:2:2 with the same luma and each chroma row doubled.
                OwnedFrame wide = solidFrame(AV_PIX_FMT_YUV422P, 64, 32, 0, 0, 0);
                av_image_copy_plane(wide->data[0], wide->linesize[0], picture->data[0], picture->linesize[0], 64, 32);
                for (int row = 0; row < 32; ++row)
                    for (int plane = 1; plane <= 2; ++plane)
                        std::memcpy(wide->data[plane] + row * wide->linesize[plane],
                                    picture->data[plane] + (row / 2) * picture->linesize[plane], 32);
                wide->color_range = picture->color_range;
                wide->colorspace = picture->colorspace;
                wide->color_primaries = picture->color_primaries;
                wide->color_trc = picture->color_trc;
                picture = std::move(wide);
            }
            picture->color_range = AVCOL_RANGE_JPEG;
            picture->color_trc = AVCOL_TRC_SMPTE170M;
            picture->pts = 1234;
            picture->pkt_duration = 40;
            picture->sample_aspect_ratio = AVRational{4, 3};

            const OwnedFrame made = source.make(*picture, to);
            ASSERT_TRUE(made) << source.lastError();
            EXPECT_EQ(source.lastError(), "");
            EXPECT_EQ(made->format, to);
            EXPECT_EQ(made->width, 64);
            EXPECT_EQ(made->height, 32);
            EXPECT_EQ(made->pts, 1234);
            EXPECT_EQ(made->pkt_duration, 40);
            EXPECT_EQ(made->color_range, AVCOL_RANGE_JPEG);
            EXPECT_EQ(made->colorspace, AVCOL_SPC_BT709);
            EXPECT_EQ(made->color_primaries, AVCOL_PRI_BT709);
            EXPECT_EQ(made->color_trc, AVCOL_TRC_SMPTE170M);
            EXPECT_EQ(av_cmp_q(made->sample_aspect_ratio, AVRational{4, 3}), 0);
            const PlanePsnr psnr = planePsnr(*encodetest::makePicture(AV_PIX_FMT_YUV420P, 64, 32, 5), *made);
            EXPECT_EQ(psnr.y, kInf);
            if (fourTwoZero) {
                EXPECT_EQ(psnr.u, kInf);
                EXPECT_EQ(psnr.v, kInf);
            } else {
                // The scaler filters chroma down; it stays close.
                EXPECT_GT(psnr.u, 40.0);
                EXPECT_GT(psnr.v, 40.0);
            }
        }
    }
}

TEST(ReferenceSource, RefusesWhatCannotBecomeFourTwoZero)
{
    ReferenceSource source;
    struct Case
    {
        int format;
        int width;
        int height;
        std::string error;
    };
    const std::vector<Case> cases = {
        {AV_PIX_FMT_YUV420P, 34, 17, "an odd size cannot be 4:2:0 without changing the picture"},
        {AV_PIX_FMT_YUV422P, 33, 16, "an odd size cannot be 4:2:0 without changing the picture"},
        {AV_PIX_FMT_NV16, 32, 16, "nv16 plays with full-height chroma today; 4:2:0 would lose it"},
        {AV_PIX_FMT_RGB24, 32, 16, "rgb24 is RGB; re-export as 8-bit 4:2:0 H.264"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        OwnedFrame frame(av_frame_alloc());
        frame->format = c.format;
        frame->width = c.width;
        frame->height = c.height;
        ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
        EXPECT_FALSE(source.make(*frame, AV_PIX_FMT_NV12));
        EXPECT_EQ(source.lastError(), c.error);
    }
}

// The verifier over FFmpeg's raw video decoder: what it decodes is exactly
// the picture put in the packet, so each case controls the decoded pictures.
struct Fed
{
    int reference;           // which reference picture the packet carries
    std::int64_t ptsShift;   // added to that picture's timestamp
    int lumaDelta;           // added to every luma sample
};

struct VerifierCase
{
    const char *label;
    int references;
    std::vector<Fed> fed;
    int decodedRange;        // the stream's colour range
    double threshold;
    codec::detail::VerifyResult feedResult;   // of the last feed
    codec::detail::VerifyResult finishResult; // not run when the feeds failed
    std::string error;
    std::int64_t compared;
};

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr std::int64_t kStartPts = 10;

OwnedFrame referencePicture(int index)
{
    OwnedFrame picture = encodetest::makePicture(AV_PIX_FMT_NV12, kWidth, kHeight, index);
    picture->pts = kStartPts + index;
    return picture;
}

codec::OwnedPacket rawPacket(const Fed &fed)
{
    OwnedFrame picture = referencePicture(fed.reference);
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column)
            picture->data[0][row * picture->linesize[0] + column] += std::uint8_t(fed.lumaDelta);
    const int size = av_image_get_buffer_size(AV_PIX_FMT_NV12, kWidth, kHeight, 1);
    codec::OwnedPacket packet(av_packet_alloc());
    if (av_new_packet(packet.get(), size) < 0)
        return nullptr;
    av_image_copy_to_buffer(packet->data, size, picture->data, picture->linesize, AV_PIX_FMT_NV12, kWidth, kHeight, 1);
    packet->pts = packet->dts = picture->pts + fed.ptsShift;
    return packet;
}

TEST(FrameVerifier, ComparesEveryDecodedPictureWithItsReference)
{
    const double lumaOffByTwo = psnrOfMse(4.0);
    using codec::detail::BelowThreshold;
    using codec::detail::Clean;
    using codec::detail::Failed;
    using codec::detail::TagsDiffer;
    const std::vector<VerifierCase> cases = {
        {"identical pictures", 3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, AVCOL_RANGE_MPEG, 45.0, Clean, Clean, "", 3},
        {"a picture exactly at the threshold passes", 2, {{0, 0, 0}, {1, 0, 2}}, AVCOL_RANGE_MPEG, lumaOffByTwo,
         Clean, Clean, "", 2},
        {"just below the threshold fails, naming the plane and the time", 3, {{0, 0, 0}, {1, 0, 2}},
         AVCOL_RANGE_MPEG, lumaOffByTwo + 0.0001, BelowThreshold, Clean, "Y 42.1 dB at 0.040 s, below 42.1", 2},
        {"unspecified range decodes as limited", 1, {{0, 0, 0}}, AVCOL_RANGE_UNSPECIFIED, 45.0, Clean, Clean, "", 1},
        {"full range against limited", 1, {{0, 0, 0}}, AVCOL_RANGE_JPEG, 45.0, TagsDiffer, Clean,
         "decoded tags pc/bt709 differ from the reference's tv/bt709", 0},
        {"a timestamp the encoder moved", 2, {{0, 0, 0}, {1, 1, 0}}, AVCOL_RANGE_MPEG, 45.0, Failed, Clean,
         "output frame pts 12 does not match reference pts 11", 1},
        {"the encoder dropped the last picture", 3, {{0, 0, 0}, {1, 0, 0}}, AVCOL_RANGE_MPEG, 45.0, Clean, Failed,
         "1 frames never came out of the encoder", 2},
        {"the encoder made a picture up", 1, {{0, 0, 0}, {0, 1, 0}}, AVCOL_RANGE_MPEG, 45.0, Failed, Clean,
         "the encoder produced more frames than it was given", 1},
    };
    for (const VerifierCase &c : cases) {
        SCOPED_TRACE(c.label);
        AVCodecParameters *parameters = avcodec_parameters_alloc();
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
        parameters->format = AV_PIX_FMT_NV12;
        parameters->width = kWidth;
        parameters->height = kHeight;
        parameters->color_range = static_cast<AVColorRange>(c.decodedRange);
        parameters->color_space = AVCOL_SPC_BT709;

        FrameVerifier verifier;
        const bool opened = verifier.open(parameters, codec::Rational{1, 25}, kStartPts);
        avcodec_parameters_free(&parameters);
        ASSERT_TRUE(opened) << verifier.lastError();
        for (int index = 0; index < c.references; ++index)
            verifier.expect(referencePicture(index));

        codec::detail::VerifyResult result = Clean;
        for (const Fed &fed : c.fed) {
            const codec::OwnedPacket packet = rawPacket(fed);
            ASSERT_TRUE(packet);
            result = verifier.feed(packet.get(), c.threshold);
            if (result != Clean)
                break;
        }
        EXPECT_EQ(result, c.feedResult);
        if (result == Clean) {
            EXPECT_EQ(verifier.finish(c.threshold), c.finishResult);
        }
        EXPECT_EQ(verifier.lastError(), c.error);
        EXPECT_EQ(verifier.compared(), c.compared);
    }
}

TEST(FrameVerifier, RunningMinimaAndTheWorstPicture)
{
    AVCodecParameters *parameters = avcodec_parameters_alloc();
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
    parameters->format = AV_PIX_FMT_NV12;
    parameters->width = kWidth;
    parameters->height = kHeight;
    parameters->color_space = AVCOL_SPC_BT709;
    FrameVerifier verifier;
    ASSERT_TRUE(verifier.open(parameters, codec::Rational{1, 25}, AV_NOPTS_VALUE));
    avcodec_parameters_free(&parameters);
    EXPECT_EQ(verifier.worst().y, kInf);
    EXPECT_EQ(verifier.worstPts(), 0);

    const int deltas[] = {1, 3, 2};
    for (int index = 0; index < 3; ++index)
        verifier.expect(referencePicture(index));
    EXPECT_EQ(verifier.pending(), 3);
    for (int index = 0; index < 3; ++index)
        ASSERT_EQ(verifier.feed(rawPacket({index, 0, deltas[index]}).get(), 30.0), codec::detail::Clean);
    EXPECT_EQ(verifier.finish(30.0), codec::detail::Clean);
    EXPECT_EQ(verifier.pending(), 0);
    EXPECT_DOUBLE_EQ(verifier.worst().y, psnrOfMse(9.0));
    EXPECT_EQ(verifier.worst().u, kInf);
    EXPECT_EQ(verifier.worstPts(), kStartPts + 1);
}

TEST(FrameVerifier, RefusesHevcAndStreamsWithoutADecoder)
{
    AVCodecParameters *parameters = avcodec_parameters_alloc();
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_HEVC;
    FrameVerifier verifier;
    EXPECT_FALSE(verifier.open(parameters, codec::Rational{1, 25}, 0));
    EXPECT_EQ(verifier.lastError(), "verifier refuses HEVC: it would decode in software");
    parameters->codec_id = AV_CODEC_ID_NONE;
    EXPECT_FALSE(verifier.open(parameters, codec::Rational{1, 25}, 0));
    EXPECT_EQ(verifier.lastError(), "no decoder for the encoded stream");
    avcodec_parameters_free(&parameters);
}

TEST(FrameVerifier, Libx264RoundTripIsCleanWithFiniteValues)
{
#if defined(__SANITIZE_THREAD__)
    // The verifier's decoder runs FFmpeg's frame threads, which hand pictures
    // over through atomics of uninstrumented libraries that the thread
    // sanitizer cannot follow; one decoding thread keeps its reports to ours.
    av_cpu_force_count(1);
#endif
    constexpr int width = 320;
    constexpr int height = 240;
    constexpr int pictures = 60;
    FileEncoderConfig config;
    config.width = width;
    config.height = height;
    config.timeBase = {1, 25};
    config.frameRate = {25, 1};
    config.bitRate = std::int64_t(width) * height * 25; // one bit per pixel per picture
    config.colorTags = {AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709};
    FileVideoEncoder encoder;
    ASSERT_TRUE(encoder.open(config, "libx264")) << encoder.lastError();

    FrameVerifier verifier;
    ASSERT_TRUE(verifier.open(encoder.parameters(), config.timeBase, 0)) << verifier.lastError();
    ReferenceSource source;
    constexpr double threshold = 35.0;
    std::vector<codec::OwnedPacket> packets;
    const auto feedAll = [&] {
        for (const codec::OwnedPacket &packet : packets)
            ASSERT_EQ(verifier.feed(packet.get(), threshold), codec::detail::Clean) << verifier.lastError();
        packets.clear();
    };
    for (int index = 0; index < pictures; ++index) {
        OwnedFrame decoded = encodetest::makePicture(AV_PIX_FMT_YUV420P, width, height, index);
        decoded->pts = index;
        decoded->pkt_duration = 1;
        OwnedFrame reference = source.make(*decoded, encoder.inputFormat());
        ASSERT_TRUE(reference) << source.lastError();
        const AVFrame *picture = reference.get();
        verifier.expect(std::move(reference));
        ASSERT_TRUE(encoder.encode(picture, &packets)) << encoder.lastError();
        feedAll();
    }
    ASSERT_TRUE(encoder.finish(&packets)) << encoder.lastError();
    feedAll();
    EXPECT_EQ(verifier.finish(threshold), codec::detail::Clean) << verifier.lastError();
    EXPECT_EQ(verifier.compared(), pictures);
    const PlanePsnr worst = verifier.worst();
    for (const double value : {worst.y, worst.u, worst.v}) {
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_GE(value, threshold);
    }
}

TEST(OptimizeCanHelp, OnlyCpuPathsARecodeRemovesWithPicturesItKeeps)
{
    using codec::PlaybackPath;
    using codec::PlaybackReason;
    struct Case
    {
        const char *label;
        PlaybackPath path;
        PlaybackReason reason;
        std::string codec;
        std::string pixelFormat;
        int width;
        int height;
        bool helps;
    };
    const std::vector<Case> cases = {
        {"software decode of a codec never hardware-decoded", PlaybackPath::CpuDecode,
         PlaybackReason::CodecNotAllowListed, "prores", "yuv420p", 1920, 1080, true},
        {"an odd width", PlaybackPath::CpuDecode, PlaybackReason::CodecNotAllowListed, "prores", "yuv420p", 1919,
         1080, false},
        {"already on a GPU path", PlaybackPath::GpuCopy, PlaybackReason::CodecNotAllowListed, "prores", "yuv420p",
         1920, 1080, false},
        {"H.264 on a software decode path", PlaybackPath::CpuDecode, PlaybackReason::DecodePathSoftware, "h264",
         "yuv420p", 1920, 1080, false},
        {"another codec on a software decode path", PlaybackPath::CpuDecode, PlaybackReason::DecodePathSoftware,
         "vp9", "yuv420p", 1920, 1080, true},
        {"no hardware decoder, read back", PlaybackPath::CpuReadback, PlaybackReason::NoHardwareDecoder, "mpeg2video",
         "yuv420p", 1280, 720, true},
        {"no hardware profile, converted", PlaybackPath::CpuConvert, PlaybackReason::NoHardwareProfile, "h264",
         "yuv422p", 1280, 720, true},
        {"a reason a copy does not remove", PlaybackPath::CpuDecode, PlaybackReason::SoftwareRequested, "prores",
         "yuv420p", 1920, 1080, false},
        {"below 16 pixels", PlaybackPath::CpuDecode, PlaybackReason::CodecNotAllowListed, "prores", "yuv420p", 14,
         16, false},
        {"full-height chroma", PlaybackPath::CpuDecode, PlaybackReason::CodecNotAllowListed, "prores", "nv16", 1920,
         1080, false},
        {"ten bits", PlaybackPath::CpuDecode, PlaybackReason::CodecNotAllowListed, "prores", "yuv420p10le", 1920,
         1080, false},
        {"an unknown format name", PlaybackPath::CpuDecode, PlaybackReason::CodecNotAllowListed, "prores", "",
         1920, 1080, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        codec::PlaybackVerdict verdict;
        verdict.path = c.path;
        verdict.reason = c.reason;
        verdict.codec = c.codec;
        verdict.pixelFormat = c.pixelFormat;
        verdict.width = c.width;
        verdict.height = c.height;
        EXPECT_EQ(codec::optimizeCanHelp(verdict), c.helps);
    }
}

} // namespace
