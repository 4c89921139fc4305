#include "engine/codec/Demuxer.h"
#include "engine/codec/HardwareHooks.h"
#include "engine/codec/PlaybackReason.h"
#include "engine/codec/SwsFallback.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using codec::HardwarePreference;
using codec::PlaybackReason;
using codec::VideoDecoder;
using codec::VideoFrameRef;

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kFrame25 = 40 * kMs;
// Guards every decode loop against a decoder that never ends; each step
// consumes a packet or yields a frame, far more than any fixture here has.
constexpr int kMaxSteps = 100000;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

AVBufferRef *noHardwareDevice()
{
    return nullptr;
}

fixtures::TempFolder &mediaFolder()
{
    static fixtures::TempFolder folder;
    return folder;
}

// Generated once per executable run and kept until exit.
std::string fixture(const std::string &name, const std::vector<std::string> &arguments)
{
    static std::map<std::string, std::string> made;
    const auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const std::string path = mediaFolder().file(name);
    std::vector<std::string> all = arguments;
    all.push_back(path);
    std::string error;
    if (!fixtures::runFfmpeg(all, &error)) {
        ADD_FAILURE() << "making " << name << ": " << error;
        return std::string();
    }
    made[name] = path;
    return path;
}

std::vector<std::string> testSource(const std::string &size, const std::string &duration)
{
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + duration};
}

std::vector<std::string> plus(std::vector<std::string> head, const std::vector<std::string> &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Two seconds at 25 fps with a key frame every second, so a seek has a known
// key frame to land on.
std::string h264File()
{
    return fixture("h264_420.mp4", plus(testSource("320x240", "2"),
                                        {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-keyint_min", "25",
                                         "-sc_threshold", "0", "-f", "mp4"}));
}

std::string hevcFile()
{
    return fixture("hevc.mp4", plus(testSource("320x240", "0.2"),
                                    {"-c:v", "libx265", "-x265-params", "log-level=error", "-f", "mp4"}));
}

struct FrameFacts
{
    std::int64_t ptsNs = 0;
    int format = -1;
    int width = 0;
    int height = 0;
    bool keyFrame = false;
    bool interlaced = false;
};

struct DecodeRun
{
    bool opened = false;
    bool drained = false; // ended normally after the end of stream
    std::string error;    // the open or decode failure
    int steps = 0;
    std::vector<FrameFacts> frames;
};

using FrameHook = std::function<void(const VideoFrameRef &)>;

// Decodes as a well-behaved caller does: never sends while a packet is held,
// receives until the codec wants input, and drains at the end. Stops after
// `maxFrames` frames, at the first error, or when drained.
void pump(codec::Demuxer &demuxer, VideoDecoder &decoder, DecodeRun &run, int maxFrames,
          const FrameHook &hook = {})
{
    PacketPtr packet(av_packet_alloc());
    VideoFrameRef frame;
    bool endSent = false;
    int taken = 0;
    for (; run.steps < kMaxSteps && taken < maxFrames; ++run.steps) {
        const int result = decoder.receiveFrame(&frame);
        if (result == VideoDecoder::kFrame) {
            const AVFrame *f = frame.frame;
            run.frames.push_back({frame.presentationNs, f->format, f->width, f->height, f->key_frame != 0,
                                  f->interlaced_frame != 0});
            if (hook)
                hook(frame);
            ++taken;
            continue;
        }
        if (result == VideoDecoder::kError) {
            run.error = decoder.lastError();
            return;
        }
        if (endSent) {
            run.drained = true;
            return;
        }
        if (decoder.heldPacketCount() > 0)
            continue;
        if (demuxer.readPacket(packet.get())) {
            if (packet->stream_index == demuxer.videoStream().index && !decoder.sendPacket(packet.get())) {
                run.error = decoder.lastError();
                return;
            }
            continue;
        }
        if (!decoder.sendEndOfStream()) {
            run.error = decoder.lastError();
            return;
        }
        endSent = true;
    }
}

DecodeRun decodeFile(const std::string &path, HardwarePreference preference, const FrameHook &hook = {},
                     VideoDecoder *keep = nullptr)
{
    DecodeRun run;
    codec::Demuxer demuxer;
    if (!demuxer.open(path)) {
        run.error = demuxer.lastError();
        return run;
    }
    VideoDecoder local;
    VideoDecoder &decoder = keep ? *keep : local;
    if (!decoder.open(demuxer.formatContext(), demuxer.videoStream(), preference, false)) {
        run.error = decoder.lastError();
        return run;
    }
    run.opened = true;
    pump(demuxer, decoder, run, kMaxSteps, hook);
    return run;
}

// Every test runs as on a machine without a hardware decode device, so no
// result depends on the host's GPU.
class VideoDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override { codec::detail::setHardwareDeviceFactory(&noHardwareDevice); }
    void TearDown() override { codec::detail::setHardwareDeviceFactory(nullptr); }
};

struct FormatCase
{
    const char *label;
    const char *file;
    std::vector<std::string> encode; // after the test source
    int frames;
    const char *pixelFormat;
    const char *decoder;
    PlaybackReason reason;
    bool interlaced;
};

const std::vector<FormatCase> &formatCases()
{
    static const std::vector<FormatCase> cases = {
        {"h264_yuv420p", "h264_420.mp4", {}, 50, "yuv420p", "h264", PlaybackReason::NoHardwareDevice, false},
        {"h264_yuv422p10", "h264_422p10.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv422p10le", "-f", "mp4"}, 50,
         "yuv422p10le", "h264", PlaybackReason::NoHardwareDevice, false},
        {"h264_interlaced", "h264_interlaced.mp4",
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-flags", "+ildct+ilme", "-f", "mp4"}, 50, "yuv420p", "h264",
         PlaybackReason::NoHardwareDevice, true},
        {"vp9", "vp9.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-f", "webm"}, 50,
         "yuv420p", "vp9", PlaybackReason::NoHardwareDevice, false},
        {"prores", "prores.mov", {"-c:v", "prores_ks", "-profile:v", "0", "-f", "mov"}, 50, "yuv422p10le",
         "prores", PlaybackReason::CodecNotAllowListed, false},
        {"mjpeg", "mjpeg.avi", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "avi"}, 50, "yuvj420p", "mjpeg",
         PlaybackReason::CodecNotAllowListed, false},
        {"png_still", "still.png", {"-frames:v", "1", "-c:v", "png", "-pix_fmt", "rgb24"}, 1, "rgb24", "png",
         PlaybackReason::CodecNotAllowListed, false},
    };
    return cases;
}

std::string formatFile(const FormatCase &c)
{
    if (c.encode.empty())
        return h264File();
    return fixture(c.file, plus(testSource("320x240", "2"), c.encode));
}

class VideoFormats : public VideoDecoderTest, public ::testing::WithParamInterface<FormatCase>
{
};

// Every frame comes out once, in order, on the 25 fps grid from 0, with the
// reason why it was decoded in software.
TEST_P(VideoFormats, DecodesEveryFrameOnItsOwnTime)
{
    const FormatCase &c = GetParam();
    const std::string path = formatFile(c);
    ASSERT_FALSE(path.empty());

    VideoDecoder decoder;
    const DecodeRun run = decodeFile(path, HardwarePreference::Auto, {}, &decoder);
    ASSERT_TRUE(run.opened) << run.error;
    EXPECT_TRUE(run.drained) << run.error;
    ASSERT_EQ(run.frames.size(), static_cast<std::size_t>(c.frames));
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const FrameFacts &f = run.frames[i];
        EXPECT_EQ(f.ptsNs, static_cast<std::int64_t>(i) * kFrame25) << "frame " << i;
        EXPECT_STREQ(av_get_pix_fmt_name(static_cast<AVPixelFormat>(f.format)), c.pixelFormat) << "frame " << i;
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        if (c.interlaced) {
            EXPECT_TRUE(f.interlaced) << "frame " << i;
        }
    }
    EXPECT_TRUE(run.frames.front().keyFrame);
    EXPECT_EQ(decoder.decoderName(), c.decoder);
    EXPECT_EQ(decoder.softwareReason(), c.reason);
    EXPECT_EQ(decoder.hardwareState(), VideoDecoder::kStateSoftware);
    EXPECT_TRUE(decoder.hardwareAcceleratorName().empty());
    EXPECT_EQ(decoder.hardwarePixelFormat(), -1);
    EXPECT_EQ(decoder.readbackReason(), PlaybackReason::None);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VideoFormats, ::testing::ValuesIn(formatCases()),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(VideoDecoderTest, SoftwarePreferenceKeepsItsReason)
{
    const std::string path = h264File();
    ASSERT_FALSE(path.empty());
    VideoDecoder decoder;
    const DecodeRun run = decodeFile(path, HardwarePreference::Software, {}, &decoder);
    ASSERT_TRUE(run.drained) << run.error;
    EXPECT_EQ(run.frames.size(), 50u);
    EXPECT_EQ(decoder.softwareReason(), PlaybackReason::SoftwareRequested);
    EXPECT_EQ(decoder.hardwareState(), VideoDecoder::kStateSoftware);
    EXPECT_EQ(decoder.frameRate().num, 25);
    EXPECT_EQ(decoder.frameRate().den, 1);
    EXPECT_EQ(decoder.profileName(), "High");
}

// After a seek and flush the first frame is the key frame at or before the
// target, stamped with its own time rather than one continued from before.
TEST_F(VideoDecoderTest, FlushAfterSeekStartsAtTheKeyFrameWithItsOwnTime)
{
    const std::string path = h264File();
    ASSERT_FALSE(path.empty());
    codec::Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(demuxer.formatContext(), demuxer.videoStream(), HardwarePreference::Auto, false))
        << decoder.lastError();

    DecodeRun before;
    pump(demuxer, decoder, before, 10);
    ASSERT_EQ(before.frames.size(), 10u) << before.error;
    EXPECT_EQ(decoder.interpolatedPtsNs(), 10 * kFrame25);

    const struct
    {
        std::int64_t targetNs;
        std::int64_t keyFrameNs;
    } seeks[] = {{1500 * kMs, 1000 * kMs}, {1000 * kMs, 1000 * kMs}, {300 * kMs, 0}, {1960 * kMs, 1000 * kMs}};
    for (const auto &seek : seeks) {
        ASSERT_TRUE(demuxer.seek(seek.targetNs)) << demuxer.lastError();
        decoder.flush();
        EXPECT_EQ(decoder.heldPacketCount(), 0u);
        EXPECT_EQ(decoder.interpolatedPtsNs(), 0);
        DecodeRun after;
        pump(demuxer, decoder, after, 3);
        ASSERT_EQ(after.frames.size(), 3u) << after.error;
        EXPECT_EQ(after.frames[0].ptsNs, seek.keyFrameNs) << "target " << seek.targetNs;
        EXPECT_TRUE(after.frames[0].keyFrame) << "target " << seek.targetNs;
        EXPECT_EQ(after.frames[1].ptsNs, seek.keyFrameNs + kFrame25);
        EXPECT_EQ(after.frames[2].ptsNs, seek.keyFrameNs + 2 * kFrame25);
    }
}

// A caller that sends faster than the codec takes gets its packet held, not
// refused, and the held packet keeps its place in the order.
TEST_F(VideoDecoderTest, PacketTheCodecCannotTakeIsHeldAndOfferedAgain)
{
    const std::string path = h264File();
    ASSERT_FALSE(path.empty());
    codec::Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(demuxer.formatContext(), demuxer.videoStream(), HardwarePreference::Auto, true))
        << decoder.lastError();

    PacketPtr packet(av_packet_alloc());
    int sent = 0;
    while (decoder.heldPacketCount() == 0 && sent < 50) {
        ASSERT_TRUE(demuxer.readPacket(packet.get())) << demuxer.lastError();
        ASSERT_TRUE(decoder.sendPacket(packet.get())) << decoder.lastError();
        ++sent;
    }
    ASSERT_EQ(decoder.heldPacketCount(), 1u) << "the codec took all " << sent << " packets";

    EXPECT_FALSE(decoder.sendEndOfStream());
    EXPECT_EQ(decoder.lastError(),
              "end of stream with 1 packet(s) the decoder has not taken yet -- drain receiveFrame() first");

    DecodeRun run;
    pump(demuxer, decoder, run, kMaxSteps);
    ASSERT_TRUE(run.drained) << run.error;
    ASSERT_EQ(run.frames.size(), 50u);
    for (std::size_t i = 0; i < run.frames.size(); ++i)
        EXPECT_EQ(run.frames[i].ptsNs, static_cast<std::int64_t>(i) * kFrame25) << "frame " << i;
}

struct RefusalCase
{
    const char *label;
    HardwarePreference preference;
    const char *text;
};

class HevcRefusal : public VideoDecoderTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// HEVC is never decoded in software: the open fails with a sentence the
// operator sees, and the decoder stays closed but keeps the reason.
TEST_P(HevcRefusal, OpenFailsWithTheRefusalSentence)
{
    const std::string path = hevcFile();
    ASSERT_FALSE(path.empty());
    codec::Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    VideoDecoder decoder;
    EXPECT_FALSE(decoder.open(demuxer.formatContext(), demuxer.videoStream(), GetParam().preference, false));
    EXPECT_EQ(decoder.lastError(), GetParam().text);
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_EQ(decoder.softwareReason(), PlaybackReason::HardwareRequired);
    EXPECT_EQ(decoder.hardwareState(), VideoDecoder::kStateSoftware);

    VideoFrameRef frame;
    EXPECT_EQ(decoder.receiveFrame(&frame), VideoDecoder::kError);
    EXPECT_TRUE(frame.empty());

    codec::ElementaryStreamInfo elementary;
    elementary.decoderName = "hevc";
    elementary.codedWidth = 320;
    elementary.codedHeight = 240;
    EXPECT_FALSE(decoder.openElementary(elementary, GetParam().preference));
    EXPECT_EQ(decoder.lastError(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, HevcRefusal,
    ::testing::Values(RefusalCase{"auto", HardwarePreference::Auto,
                                  "HEVC needs hardware decode: no hardware decode device"},
                      RefusalCase{"software", HardwarePreference::Software,
                                  "HEVC needs hardware decode: software decode was requested"}),
    [](const auto &info) { return std::string(info.param.label); });

// An odd-sized 4:4:4 picture decodes and converts to NV12 without reading or
// writing past a plane (the sanitizer build checks this); the odd last row
// and column are dropped and the whole picture is covered.
TEST_F(VideoDecoderTest, OddSized444DecodesAndConvertsToNv12)
{
    const std::string path =
        fixture("odd_444.mp4", {"-f", "lavfi", "-i", "color=c=white:size=1919x1079:rate=25:duration=0.2,format=yuv444p", "-c:v",
                                "libx264", "-f", "mp4"});
    ASSERT_FALSE(path.empty());

    codec::SwsFallback converter;
    int converted = 0;
    std::vector<std::uint8_t> yPlane;
    std::vector<std::uint8_t> uvPlane;
    const DecodeRun run = decodeFile(path, HardwarePreference::Auto, [&](const VideoFrameRef &frame) {
        VideoFrameRef nv12;
        ASSERT_TRUE(converter.toNv12Frame(frame, nv12));
        ASSERT_FALSE(nv12.empty());
        EXPECT_EQ(nv12.frame->format, AV_PIX_FMT_NV12);
        EXPECT_EQ(nv12.frame->width, 1918);
        EXPECT_EQ(nv12.frame->height, 1078);
        EXPECT_EQ(nv12.presentationNs, frame.presentationNs);
        // White: the bottom-right luma sample is at the top of the limited range.
        const std::uint8_t corner = nv12.frame->data[0][1077 * nv12.frame->linesize[0] + 1917];
        EXPECT_NEAR(corner, 235, 3);

        ASSERT_TRUE(converter.toNv12(frame.frame, yPlane, uvPlane));
        EXPECT_EQ(yPlane.size(), 1918u * 1078u);
        EXPECT_EQ(uvPlane.size(), 1918u * 1078u / 2);
        EXPECT_NEAR(yPlane.back(), 235, 3);
        EXPECT_NEAR(uvPlane.back(), 128, 3);
        ++converted;
    });
    ASSERT_TRUE(run.drained) << run.error;
    ASSERT_EQ(run.frames.size(), 5u);
    EXPECT_EQ(run.frames[0].width, 1919);
    EXPECT_EQ(run.frames[0].height, 1079);
    EXPECT_EQ(run.frames[0].format, AV_PIX_FMT_YUV444P);
    EXPECT_EQ(converted, 5);
    EXPECT_EQ(converter.cache().createdCount(), 1);
}

struct DamageCase
{
    std::string label;
    std::string file;
    fixtures::Damage damage;
};

std::vector<DamageCase> damageCases()
{
    std::vector<DamageCase> cases;
    for (const char *file : {"h264_420.mp4", "vp9.webm", "mjpeg.avi", "prores.mov"}) {
        for (const fixtures::Damage damage : fixtures::allDamages()) {
            std::string label = std::string(file) + "_" + fixtures::damageLabel(damage);
            for (char &ch : label)
                if (ch == '.')
                    ch = '_';
            cases.push_back({label, file, damage});
        }
    }
    return cases;
}

class DamagedVideo : public VideoDecoderTest, public ::testing::WithParamInterface<DamageCase>
{
};

// A damaged file ends: with a failure text, or with a normal drain. Never a
// hang (the step bound), never a crash or a stray access (sanitizer build).
TEST_P(DamagedVideo, EndsWithATextOrANormalDrain)
{
    const DamageCase &c = GetParam();
    std::string source;
    for (const FormatCase &format : formatCases())
        if (c.file == format.file)
            source = formatFile(format);
    ASSERT_FALSE(source.empty());
    const std::string damaged = mediaFolder().file("damaged_" + c.label + "_" + c.file);
    ASSERT_TRUE(fixtures::makeDamagedCopy(source, damaged, c.damage));

    const DecodeRun run = decodeFile(damaged, HardwarePreference::Auto);
    EXPECT_LT(run.steps, kMaxSteps) << "the decode did not end";
    EXPECT_TRUE(run.drained || !run.error.empty()) << "ended without a drain or a text";
    EXPECT_LE(run.frames.size(), 50u);
    for (std::size_t i = 1; i < run.frames.size(); ++i)
        EXPECT_GE(run.frames[i].ptsNs, 0);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedVideo, ::testing::ValuesIn(damageCases()),
                         [](const auto &info) { return info.param.label; });

// What a caller gets wrong is refused with a text, never with a crash.
TEST_F(VideoDecoderTest, CallerMistakesAreRefusedWithText)
{
    VideoDecoder decoder;
    VideoFrameRef frame;
    EXPECT_EQ(decoder.receiveFrame(&frame), VideoDecoder::kError);
    EXPECT_EQ(decoder.lastError(), "receiveFrame before a successful open");
    EXPECT_FALSE(decoder.sendEndOfStream());
    EXPECT_EQ(decoder.lastError(), "sendEndOfStream before a successful open");

    codec::StreamInfo none;
    EXPECT_FALSE(decoder.open(nullptr, none, HardwarePreference::Auto, false));
    EXPECT_EQ(decoder.lastError(), "open with a null format context");

    fixtures::ToneSpec tone;
    std::string error;
    const std::string audio = fixtures::makeToneFile(mediaFolder().path(), tone, &error);
    ASSERT_FALSE(audio.empty()) << error;
    codec::Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(audio)) << demuxer.lastError();
    EXPECT_FALSE(decoder.open(demuxer.formatContext(), demuxer.videoStream(), HardwarePreference::Auto, false));
    EXPECT_EQ(decoder.lastError(), "stream index -1 is not in this container");
    EXPECT_FALSE(decoder.open(demuxer.formatContext(), demuxer.audioStream(), HardwarePreference::Auto, false));
    EXPECT_EQ(decoder.lastError(), "stream 0 is not a video stream");
    // A description that calls the audio stream video is still refused.
    codec::StreamInfo mislabelled = demuxer.audioStream();
    mislabelled.kind = codec::StreamKind::Video;
    EXPECT_FALSE(decoder.open(demuxer.formatContext(), mislabelled, HardwarePreference::Auto, false));
    EXPECT_EQ(decoder.lastError(), "stream 0 is not a video stream");

    codec::ElementaryStreamInfo elementary;
    elementary.decoderName = "no-such-decoder";
    EXPECT_FALSE(decoder.openElementary(elementary, HardwarePreference::Software));
    EXPECT_EQ(decoder.lastError(), "no decoder named no-such-decoder");

    elementary = {"h264", 320, 240};
    ASSERT_TRUE(decoder.openElementary(elementary, HardwarePreference::Software)) << decoder.lastError();
    EXPECT_FALSE(decoder.sendPacket(nullptr));
    EXPECT_EQ(decoder.lastError(), "sendPacket with a null packet -- use sendEndOfStream()");
    EXPECT_EQ(decoder.receiveFrame(nullptr), VideoDecoder::kError);
    EXPECT_EQ(decoder.lastError(), "receiveFrame with a null out parameter");
    const std::uint8_t byte = 0;
    for (const std::size_t size : {std::size_t{0}, std::size_t{2147483648u}}) {
        EXPECT_FALSE(decoder.sendAccessUnit(&byte, size, 0, true));
        EXPECT_EQ(decoder.lastError(), "sendAccessUnit with an empty unit or one too large for an AVPacket");
    }
}

} // namespace
