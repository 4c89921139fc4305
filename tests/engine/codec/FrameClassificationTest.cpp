#include "engine/codec/ClassifyFrame.h"
#include "engine/codec/PlaybackVerdict.h"
#include "engine/codec/SurfaceDescription.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "tests/engine/codec/FramesTestSupport.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <string>

namespace {

using codec::PlaybackPath;
using codec::PlaybackReason;
using codec::VideoFrameRef;

// A hardware frame here is a VAAPI surface: it cannot be sampled natively,
// and its data[3] (a surface id, here 7) must never be read as a pointer.
TEST(DescribeSurface, VaapiSurfaceHasNoNativePathAndEmptyReferenceNoSurface)
{
    framestest::FakeHardwareFrame hardware(1920, 1080, AV_PIX_FMT_NV12);
    ASSERT_NE(hardware.frame(), nullptr);
    VideoFrameRef ref;
    ref.adopt(hardware.frame());
    ASSERT_FALSE(ref.empty());

    const codec::SurfaceDescription surface = codec::describeSurface(ref);
    EXPECT_FALSE(surface.sampleable);
    EXPECT_EQ(surface.reason, PlaybackReason::NoNativePath);
    EXPECT_EQ(surface.lumaWidth, 0);

    EXPECT_EQ(codec::describeSurface(VideoFrameRef{}).reason, PlaybackReason::NoSurface);
    VideoFrameRef software;
    software.frame = framestest::makeSoftwareFrame(AV_PIX_FMT_NV12, 16, 16);
    EXPECT_EQ(codec::describeSurface(software).reason, PlaybackReason::NoSurface);
}

struct ClassifyCase
{
    const char *label;
    int format;          // software frame format; -2: a VAAPI frame of NV12; -3: no frame
    PlaybackPath path;
    PlaybackReason reason;
    const char *pixelFormat;
    const char *detail;
};

// With a closed decoder: no software reason, so the sentence of None.
const ClassifyCase kClosedDecoderCases[] = {
    {"no_frame", -3, PlaybackPath::Unknown, PlaybackReason::NoFrame, "", "no picture decoded"},
    {"vaapi", -2, PlaybackPath::CpuReadback, PlaybackReason::NoNativePath, "nv12",
     "no native texture path on this platform"},
    {"yuv420p", AV_PIX_FMT_YUV420P, PlaybackPath::CpuDecode, PlaybackReason::None, "yuv420p", "on the GPU"},
    {"yuv420p10le", AV_PIX_FMT_YUV420P10LE, PlaybackPath::CpuDecode, PlaybackReason::None, "yuv420p10le",
     "on the GPU"},
    {"yuv420p10be", AV_PIX_FMT_YUV420P10BE, PlaybackPath::CpuConvert, PlaybackReason::None, "yuv420p10be",
     "on the GPU; yuv420p10be converted to NV12 on the CPU"},
    {"no_format", AV_PIX_FMT_NONE, PlaybackPath::Unknown, PlaybackReason::FormatUnsupported, "",
     "this pixel format cannot be rendered"},
};

VideoFrameRef frameFor(int format, framestest::FakeHardwareFrame &hardware)
{
    VideoFrameRef ref;
    if (format == -2) {
        ref.adopt(hardware.frame());
    } else if (format != -3) {
        // Buffers of a real format, then the format the case asks for.
        ref.frame = framestest::makeSoftwareFrame(format < 0 ? AV_PIX_FMT_YUV420P : format, 64, 48);
        if (ref.frame)
            ref.frame->format = format;
    }
    return ref;
}

TEST(ClassifyFrame, EachKindOfFrameGetsItsPathReasonAndDetail)
{
    framestest::FakeHardwareFrame hardware(64, 48, AV_PIX_FMT_NV12);
    ASSERT_NE(hardware.frame(), nullptr);
    codec::VideoDecoder closed;
    for (const ClassifyCase &c : kClosedDecoderCases) {
        SCOPED_TRACE(c.label);
        const VideoFrameRef frame = frameFor(c.format, hardware);
        const codec::PlaybackVerdict verdict = codec::classifyFrame(frame, closed);
        EXPECT_EQ(verdict.path, c.path);
        EXPECT_EQ(verdict.reason, c.reason);
        EXPECT_EQ(verdict.pixelFormat, c.pixelFormat);
        EXPECT_EQ(verdict.detail, c.detail);
        EXPECT_EQ(verdict.width, c.format == -3 ? 0 : 64);
        EXPECT_EQ(verdict.height, c.format == -3 ? 0 : 48);
        EXPECT_EQ(verdict.adapter, "") << "no adapter is selected in tests";
    }
}

// The decoder's software reason leads the conversion sentence.
TEST(ClassifyFrame, SoftwareReasonOfTheDecoderLeadsTheConvertSentence)
{
    codec::VideoDecoder decoder;
    codec::ElementaryStreamInfo info;
    info.decoderName = "h264";
    info.codedWidth = 64;
    info.codedHeight = 48;
    ASSERT_TRUE(decoder.openElementary(info, codec::HardwarePreference::Software)) << decoder.lastError();

    VideoFrameRef frame;
    frame.frame = framestest::makeSoftwareFrame(AV_PIX_FMT_YUV422P, 64, 48);
    const codec::PlaybackVerdict verdict = codec::classifyFrame(frame, decoder);
    EXPECT_EQ(verdict.path, PlaybackPath::CpuConvert);
    EXPECT_EQ(verdict.reason, PlaybackReason::SoftwareRequested);
    EXPECT_EQ(verdict.codec, "h264");
    EXPECT_EQ(verdict.detail, "software decode was requested; yuv422p converted to NV12 on the CPU");
}

} // namespace
