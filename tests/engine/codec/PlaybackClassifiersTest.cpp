#include "engine/codec/PlaybackVerdict.h"
#include "engine/codec/SoftwareUpload.h"
#include "engine/codec/StillImage.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

namespace {

struct UploadCase
{
    int pixelFormat;
    int depth;
    int upload;
};

// The renderer repacks by shifting 16 minus the depth, so only little-endian,
// LSB-aligned two-byte 4:2:0 planar formats may report a depth.
TEST(SoftwareUpload, DepthAndUploadClassPerFormat)
{
    const UploadCase cases[] = {
        {AV_PIX_FMT_YUV420P, 0, 0},      {AV_PIX_FMT_YUVJ420P, 0, 0},    {AV_PIX_FMT_NV12, 0, 0},
        {AV_PIX_FMT_NV16, 0, 0},         {AV_PIX_FMT_YUV420P9LE, 9, 1},  {AV_PIX_FMT_YUV420P10LE, 10, 1},
        {AV_PIX_FMT_YUV420P12LE, 12, 1}, {AV_PIX_FMT_YUV420P16LE, 16, 1}, {AV_PIX_FMT_YUV420P10BE, 0, 2},
        {AV_PIX_FMT_YUV420P16BE, 0, 2},  {AV_PIX_FMT_P010LE, 0, 2},      {AV_PIX_FMT_YUVA420P10LE, 0, 2},
        {AV_PIX_FMT_YUV422P, 0, 2},      {AV_PIX_FMT_YUV422P10LE, 0, 2}, {AV_PIX_FMT_YUV444P10LE, 0, 2},
        {AV_PIX_FMT_RGB24, 0, 2},        {AV_PIX_FMT_VAAPI, 0, 3},       {AV_PIX_FMT_NONE, 0, 3},
        {AV_PIX_FMT_NB, 0, 3},           {-7, 0, 3},
    };
    for (const UploadCase &c : cases) {
        EXPECT_EQ(codec::planar420SampleDepth(c.pixelFormat), c.depth) << "format " << c.pixelFormat;
        EXPECT_EQ(codec::softwareUploadFor(c.pixelFormat), c.upload) << "format " << c.pixelFormat;
    }
}

TEST(StillImage, StillCodecsExcludeGifAndVideoCodecs)
{
    for (const int id : {AV_CODEC_ID_MJPEG, AV_CODEC_ID_PNG, AV_CODEC_ID_BMP, AV_CODEC_ID_TIFF, AV_CODEC_ID_WEBP})
        EXPECT_TRUE(codec::isStillImageCodec(id)) << id;
    for (const int id : {int{AV_CODEC_ID_GIF}, int{AV_CODEC_ID_H264}, int{AV_CODEC_ID_NONE}, -1})
        EXPECT_FALSE(codec::isStillImageCodec(id)) << id;
}

TEST(StillImage, RejectsMissingContextAndBadIndex)
{
    EXPECT_FALSE(codec::isStillImage(nullptr, 0));

    AVFormatContext *context = avformat_alloc_context();
    ASSERT_NE(context, nullptr);
    AVStream *stream = avformat_new_stream(context, nullptr);
    ASSERT_NE(stream, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_PNG;
    stream->nb_frames = 1;
    EXPECT_TRUE(codec::isStillImage(context, 0)); // no input format: the one frame decides
    EXPECT_FALSE(codec::isStillImage(context, -1));
    EXPECT_FALSE(codec::isStillImage(context, 1));
    stream->nb_frames = 0;
    EXPECT_FALSE(codec::isStillImage(context, 0));
    avformat_free_context(context);
}

TEST(PlaybackVerdict, MarkStillKeepsTheDescription)
{
    codec::PlaybackVerdict verdict;
    EXPECT_EQ(verdict.path, codec::PlaybackPath::Unknown);
    EXPECT_EQ(verdict.reason, codec::PlaybackReason::None);

    verdict.path = codec::PlaybackPath::CpuConvert;
    verdict.reason = codec::PlaybackReason::SoftwareRequested;
    verdict.detail = "x";
    verdict.codec = "png";
    verdict.pixelFormat = "rgb24";
    verdict.width = 31;
    verdict.height = 17;
    verdict.adapter = "card";
    codec::markStill(verdict);
    EXPECT_EQ(verdict.path, codec::PlaybackPath::Still);
    EXPECT_EQ(verdict.reason, codec::PlaybackReason::None);
    EXPECT_EQ(verdict.detail, "a still: decoded once, uploaded once");
    EXPECT_EQ(verdict.codec, "png");
    EXPECT_EQ(verdict.pixelFormat, "rgb24");
    EXPECT_EQ(verdict.width, 31);
    EXPECT_EQ(verdict.height, 17);
    EXPECT_EQ(verdict.adapter, "card");
}

} // namespace
