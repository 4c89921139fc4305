#include "engine/codec/FileVideoEncoder.h"
#include "tests/engine/codec/EncodeTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using codec::OwnedFrame;
using codec::OwnedPacket;
using codec::detail::FileEncoderConfig;
using codec::detail::FileVideoEncoder;

constexpr int kWidth = 160;
constexpr int kHeight = 96;

FileEncoderConfig smallConfig()
{
    FileEncoderConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.timeBase = {1, 25};
    config.frameRate = {25, 1};
    config.bitRate = std::int64_t(kWidth) * kHeight * 25;
    config.colorTags = {AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709};
    return config;
}

OwnedFrame numberedPicture(const FileEncoderConfig &config, int index, std::int64_t duration = 1)
{
    OwnedFrame picture = encodetest::makePicture(AV_PIX_FMT_NV12, config.width, config.height, index);
    picture->pts = index;
    picture->pkt_duration = duration;
    picture->color_range = static_cast<AVColorRange>(config.colorTags.range);
    picture->colorspace = static_cast<AVColorSpace>(config.colorTags.matrix);
    picture->color_primaries = static_cast<AVColorPrimaries>(config.colorTags.primaries);
    picture->color_trc = static_cast<AVColorTransferCharacteristic>(config.colorTags.transfer);
    picture->pict_type = AV_PICTURE_TYPE_I; // a source's type must not force the encoder's
    return picture;
}

// Encodes `count` pictures and finishes; the packets in the order handed out.
std::vector<OwnedPacket> encodeAll(FileVideoEncoder &encoder, const FileEncoderConfig &config, int count)
{
    std::vector<OwnedPacket> packets;
    for (int index = 0; index < count; ++index) {
        const OwnedFrame picture = numberedPicture(config, index, 1 + index % 3);
        EXPECT_TRUE(encoder.encode(picture.get(), &packets)) << encoder.lastError();
    }
    EXPECT_TRUE(encoder.finish(&packets)) << encoder.lastError();
    return packets;
}

std::vector<OwnedFrame> decodePackets(const FileVideoEncoder &encoder, const std::vector<OwnedPacket> &packets)
{
    std::vector<encodetest::Chunk> chunks;
    for (const OwnedPacket &packet : packets)
        chunks.push_back({packet->data, packet->size});
    std::string error;
    std::vector<OwnedFrame> pictures = encodetest::decodeH264(encoder.parameters(), chunks, &error);
    EXPECT_EQ(error, "");
    return pictures;
}

TEST(FileVideoEncoder, RefusesRungsAndQualitiesItCannotHonour)
{
    struct Case
    {
        std::string rung;
        double quality;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"libx264", 0.9, "libx264 takes no constant quality 0.900000"},
        {"h264_videotoolbox (software)", 0.9, "h264_videotoolbox (software) takes no constant quality 0.900000"},
        {"h264_videotoolbox", 1.0, "h264_videotoolbox takes no constant quality 1.000000"},
        {"h264_vaapi", 0.5, "h264_vaapi takes no constant quality 0.500000"},
        // Constant quality below 1 is the hardware VideoToolbox rung's; this
        // FFmpeg has no such encoder.
        {"h264_videotoolbox", 0.8, "this FFmpeg build has no h264_videotoolbox"},
        {"h264_nvenc", 0.0, "h264_nvenc is not a sanctioned H.264 encoder"},
        {"H264_vaapi", 0.0, "H264_vaapi is not a sanctioned H.264 encoder"},
        {"h264_mf (software)", 0.0, "this FFmpeg build has no h264_mf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rung);
        FileEncoderConfig config = smallConfig();
        config.quality = c.quality;
        FileVideoEncoder encoder;
        EXPECT_FALSE(encoder.open(config, c.rung));
        EXPECT_EQ(encoder.lastError(), c.error);
        EXPECT_EQ(encoder.parameters(), nullptr);
        EXPECT_EQ(encoder.inputFormat(), AV_PIX_FMT_NONE);
        EXPECT_EQ(encoder.name(), "");
    }
}

TEST(FileVideoEncoder, VaapiRungWithoutADeviceFailsToOpen)
{
    encodetest::RenderNodeScope scope(true);
    FileVideoEncoder encoder;
    EXPECT_FALSE(encoder.open(smallConfig(), "h264_vaapi"));
    EXPECT_EQ(encoder.lastError(), "h264_vaapi: av_hwdevice_ctx_create(vaapi): no render node gave a device");
    EXPECT_EQ(scope.deviceAttempts(), 1);
    EXPECT_EQ(encoder.parameters(), nullptr);
}

TEST(FileVideoEncoder, OneKeyFramePerSecondOfPictures)
{
    struct Case
    {
        codec::Rational frameRate;
        codec::Rational timeBase;
        int interval;
    };
    for (const Case &c : {Case{{30000, 1001}, {1001, 30000}, 30}, Case{{0, 1}, {1, 25}, 25},
                          Case{{12, 1}, {1, 12}, 12}}) {
        SCOPED_TRACE(c.interval);
        FileEncoderConfig config = smallConfig();
        config.frameRate = c.frameRate;
        config.timeBase = c.timeBase;
        FileVideoEncoder encoder;
        ASSERT_TRUE(encoder.open(config, "libx264")) << encoder.lastError();
        const std::vector<OwnedPacket> packets = encodeAll(encoder, config, 2 * c.interval + 1);
        ASSERT_EQ(packets.size(), std::size_t(2 * c.interval + 1));
        for (std::size_t index = 0; index < packets.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ((packets[index]->flags & AV_PKT_FLAG_KEY) != 0, index % std::size_t(c.interval) == 0);
        }
    }
}

TEST(FileVideoEncoder, PacketsCarryDecodeTimesAndThePicturesDurations)
{
    const FileEncoderConfig config = smallConfig();
    FileVideoEncoder encoder;
    ASSERT_TRUE(encoder.open(config, "libx264")) << encoder.lastError();
    EXPECT_EQ(encoder.name(), "libx264");
    EXPECT_EQ(encoder.inputFormat(), AV_PIX_FMT_NV12);
    const int count = 40;
    const std::vector<OwnedPacket> packets = encodeAll(encoder, config, count);
    ASSERT_EQ(packets.size(), std::size_t(count));
    std::set<std::int64_t> seen;
    for (const OwnedPacket &packet : packets) {
        SCOPED_TRACE(packet->pts);
        EXPECT_NE(packet->dts, AV_NOPTS_VALUE);
        ASSERT_GE(packet->pts, 0);
        ASSERT_LT(packet->pts, count);
        EXPECT_EQ(packet->duration, 1 + packet->pts % 3);
        seen.insert(packet->pts);
    }
    EXPECT_EQ(seen.size(), std::size_t(count));
    EXPECT_EQ(decodePackets(encoder, packets).size(), std::size_t(count));
}

TEST(FileVideoEncoder, RefusesAPictureOfAnotherSizeOrFormatWithoutTouchingTheEncoder)
{
    const FileEncoderConfig config = smallConfig();
    FileVideoEncoder encoder;
    ASSERT_TRUE(encoder.open(config, "libx264")) << encoder.lastError();
    std::vector<OwnedPacket> packets;
    const OwnedFrame planar = encodetest::makePicture(AV_PIX_FMT_YUV420P, kWidth, kHeight, 0);
    const OwnedFrame larger = encodetest::makePicture(AV_PIX_FMT_NV12, kWidth + 2, kHeight, 0);
    const OwnedFrame shorter = encodetest::makePicture(AV_PIX_FMT_NV12, kWidth, kHeight - 2, 0);
    for (const AVFrame *wrong : {planar.get(), larger.get(), shorter.get(), static_cast<AVFrame *>(nullptr)}) {
        EXPECT_FALSE(encoder.encode(wrong, &packets));
        EXPECT_EQ(encoder.lastError(), "encode with a picture that is not the encoder's input at its size");
    }
    for (int index = 0; index < 5; ++index)
        ASSERT_TRUE(encoder.encode(numberedPicture(config, index).get(), &packets)) << encoder.lastError();
    ASSERT_TRUE(encoder.finish(&packets));
    EXPECT_EQ(packets.size(), 5u);
    EXPECT_EQ(decodePackets(encoder, packets).size(), 5u);

    FileVideoEncoder closed;
    EXPECT_FALSE(closed.encode(planar.get(), &packets));
    EXPECT_FALSE(closed.finish(&packets));
    EXPECT_EQ(closed.lastError(), "finish on a closed encoder");
}

TEST(FileVideoEncoder, ColourTagsAndAspectReachTheBitstreamAndTheParameters)
{
    struct Case
    {
        const char *label;
        codec::detail::ColorTags tags;
        codec::Rational sampleAspect;
        int expectedRange;
        AVRational expectedAspect;
    };
    const std::vector<Case> cases = {
        {"full-range BT.709", {AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709}, {0, 1},
         AVCOL_RANGE_JPEG, {0, 1}},
        {"limited BT.601 at 4:3 pixels",
         {AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, AVCOL_PRI_BT470BG, AVCOL_TRC_SMPTE170M}, {4, 3}, AVCOL_RANGE_MPEG,
         {4, 3}},
        {"unspecified range is written as limited", {AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT709, AVCOL_PRI_BT709,
                                                     AVCOL_TRC_BT709}, {1, 1}, AVCOL_RANGE_MPEG, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FileEncoderConfig config = smallConfig();
        config.colorTags = c.tags;
        config.sampleAspect = c.sampleAspect;
        FileVideoEncoder encoder;
        ASSERT_TRUE(encoder.open(config, "libx264")) << encoder.lastError();
        const AVCodecParameters *parameters = encoder.parameters();
        ASSERT_NE(parameters, nullptr);
        EXPECT_EQ(parameters->color_range, c.expectedRange);
        EXPECT_EQ(parameters->color_space, c.tags.matrix);
        EXPECT_EQ(parameters->color_primaries, c.tags.primaries);
        EXPECT_EQ(parameters->color_trc, c.tags.transfer);
        EXPECT_EQ(parameters->codec_id, AV_CODEC_ID_H264);
        EXPECT_GT(parameters->extradata_size, 0); // parameter sets for the container

        const std::vector<OwnedFrame> decoded = decodePackets(encoder, encodeAll(encoder, config, 3));
        ASSERT_EQ(decoded.size(), 3u);
        for (const OwnedFrame &picture : decoded) {
            EXPECT_EQ(picture->color_range, c.expectedRange);
            EXPECT_EQ(picture->colorspace, c.tags.matrix);
            EXPECT_EQ(picture->color_primaries, c.tags.primaries);
            EXPECT_EQ(picture->color_trc, c.tags.transfer);
            EXPECT_EQ(av_cmp_q(picture->sample_aspect_ratio, c.expectedAspect), 0)
                << picture->sample_aspect_ratio.num << "/" << picture->sample_aspect_ratio.den;
        }
    }
}

// Writes the packets into a MOV file the way the transcode's muxer does.
bool writeMov(const std::string &path, const AVCodecParameters *parameters, AVRational timeBase,
              std::vector<OwnedPacket> &packets)
{
    AVFormatContext *output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "mov", path.c_str()) < 0)
        return false;
    AVStream *stream = avformat_new_stream(output, nullptr);
    bool ok = stream && avcodec_parameters_copy(stream->codecpar, parameters) >= 0
              && avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok) {
        stream->time_base = timeBase;
        ok = avformat_write_header(output, nullptr) >= 0;
        for (OwnedPacket &packet : packets) {
            if (!ok)
                break;
            av_packet_rescale_ts(packet.get(), timeBase, stream->time_base);
            packet->stream_index = stream->index;
            ok = av_interleaved_write_frame(output, packet.get()) >= 0;
        }
        ok = ok && av_write_trailer(output) >= 0;
        avio_closep(&output->pb);
    }
    avformat_free_context(output);
    return ok;
}

TEST(FileVideoEncoder, MovCopyReadsAsHighProfileWithTheSourceTags)
{
    FileEncoderConfig config = smallConfig();
    config.colorTags = {AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, AVCOL_PRI_BT470BG, AVCOL_TRC_SMPTE170M};
    FileVideoEncoder encoder;
    ASSERT_TRUE(encoder.open(config, "libx264")) << encoder.lastError();
    std::vector<OwnedPacket> packets = encodeAll(encoder, config, 25);

    fixtures::TempFolder folder;
    const std::string path = folder.file("copy.mov");
    ASSERT_TRUE(writeMov(path, encoder.parameters(), AVRational{1, 25}, packets));
    const std::string report = encodetest::runTool(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,profile,color_range,color_space,color_transfer,color_primaries,nb_frames", "-of",
         "default=noprint_wrappers=1", path});
    for (const char *line : {"codec_name=h264\n", "profile=High\n", "color_range=tv\n", "color_space=smpte170m\n",
                             "color_transfer=smpte170m\n", "color_primaries=bt470bg\n", "nb_frames=25\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << " not in:\n" << report;
}

} // namespace
