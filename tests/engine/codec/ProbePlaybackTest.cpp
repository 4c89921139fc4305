#include "engine/codec/HardwareHooks.h"
#include "engine/codec/ProbePlayback.h"

#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using codec::PlaybackPath;
using codec::PlaybackReason;

constexpr std::int64_t kBudgetMs = 60000; // generous: only the 0 ms case may run out

AVBufferRef *noDevice()
{
    return nullptr;
}

// Every case runs as on a machine without a hardware decode device.
class ProbePlayback : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_folder = std::make_unique<fixtures::TempFolder>(); }
    static void TearDownTestSuite() { s_folder.reset(); }
    void SetUp() override { codec::detail::setHardwareDeviceFactory(&noDevice); }
    void TearDown() override { codec::detail::setHardwareDeviceFactory(nullptr); }

    // Makes `name` in the suite's folder once; later cases reuse it.
    static std::string fixture(const std::string &name, std::vector<std::string> arguments)
    {
        const std::string path = s_folder->file(name);
        arguments.push_back(path);
        std::string error;
        EXPECT_TRUE(fixtures::runFfmpeg(arguments, &error)) << name << ": " << error;
        return path;
    }

    static std::unique_ptr<fixtures::TempFolder> s_folder;
};

std::unique_ptr<fixtures::TempFolder> ProbePlayback::s_folder;

std::vector<std::string> testVideo(const std::string &size, const std::string &frames)
{
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", frames};
}

std::vector<std::string> operator+(std::vector<std::string> left, const std::vector<std::string> &right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

struct ProbeCase
{
    const char *file;
    std::vector<std::string> encode; // the ffmpeg arguments before the output path
    PlaybackPath path;
    PlaybackReason reason;
    const char *detail;
    const char *codec;
    const char *pixelFormat;
    int width;
    int height;
};

TEST_F(ProbePlayback, VerdictPerKindOfFile)
{
    const char *const sw420 = "no hardware decode device";
    const ProbeCase cases[] = {
        {"h264-420.mp4", testVideo("160x90", "10") + std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv420p"},
         PlaybackPath::CpuDecode, PlaybackReason::NoHardwareDevice, sw420, "h264", "yuv420p", 160, 90},
        {"vp9.webm", testVideo("160x90", "10") + std::vector<std::string>{"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"},
         PlaybackPath::CpuDecode, PlaybackReason::NoHardwareDevice, sw420, "vp9", "yuv420p", 160, 90},
        {"h264-422p10.mp4",
         testVideo("160x90", "10") + std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv422p10le"},
         PlaybackPath::CpuConvert, PlaybackReason::NoHardwareDevice,
         "no hardware decode device; yuv422p10le converted to NV12 on the CPU", "h264", "yuv422p10le", 160, 90},
        {"prores.mov",
         testVideo("160x90", "5") + std::vector<std::string>{"-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"},
         PlaybackPath::CpuConvert, PlaybackReason::CodecNotAllowListed,
         "this codec is never hardware-decoded here; yuv422p10le converted to NV12 on the CPU", "prores",
         "yuv422p10le", 160, 90},
        // A Motion-JPEG movie is played, not shown as a still; its full-range
        // 4:2:0 planes upload as they are.
        {"mjpeg.avi", testVideo("160x90", "5") + std::vector<std::string>{"-c:v", "mjpeg"}, PlaybackPath::CpuDecode,
         PlaybackReason::CodecNotAllowListed, "this codec is never hardware-decoded here", "mjpeg", "yuvj420p", 160,
         90},
        {"still.png",
         testVideo("96x60", "1") + std::vector<std::string>{"-vf", "scale=97:61", "-c:v", "png", "-pix_fmt", "rgb24"},
         PlaybackPath::Still, PlaybackReason::None, "a still: decoded once, uploaded once", "png", "rgb24", 97, 61},
        {"still.jpg", testVideo("96x60", "1") + std::vector<std::string>{"-c:v", "mjpeg"}, PlaybackPath::Still,
         PlaybackReason::None, "a still: decoded once, uploaded once", "mjpeg", "yuvj420p", 96, 60},
        {"hevc.mp4", testVideo("160x90", "5") + std::vector<std::string>{"-c:v", "libx265", "-x265-params", "log-level=error"},
         PlaybackPath::Unknown, PlaybackReason::HardwareRequired,
         "HEVC needs hardware decode: no hardware decode device", "hevc", "", 0, 0},
        {"tone.wav",
         {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.2", "-c:a", "pcm_s16le"},
         PlaybackPath::Unknown, PlaybackReason::OpenFailed, "no video stream", "", "", 0, 0},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.file);
        const codec::PlaybackVerdict verdict = codec::probePlayback(fixture(c.file, c.encode), kBudgetMs);
        EXPECT_EQ(codec::playbackPathName(verdict.path), std::string(codec::playbackPathName(c.path)));
        EXPECT_EQ(codec::playbackReasonName(verdict.reason), std::string(codec::playbackReasonName(c.reason)));
        EXPECT_EQ(verdict.detail, c.detail);
        EXPECT_EQ(verdict.codec, c.codec);
        EXPECT_EQ(verdict.pixelFormat, c.pixelFormat);
        EXPECT_EQ(verdict.width, c.width);
        EXPECT_EQ(verdict.height, c.height);
        EXPECT_EQ(verdict.adapter, ""); // no adapter is selected in tests
    }
}

TEST_F(ProbePlayback, ZeroOrNegativeBudgetRunsOutOfTime)
{
    const std::string path = fixture("budget.mp4", testVideo("64x48", "5") + std::vector<std::string>{"-c:v", "libx264"});
    for (const std::int64_t budgetMs : {std::int64_t{0}, std::int64_t{-5}}) {
        const codec::PlaybackVerdict verdict = codec::probePlayback(path, budgetMs);
        EXPECT_EQ(verdict.path, PlaybackPath::Unknown) << budgetMs;
        EXPECT_EQ(verdict.reason, PlaybackReason::BudgetExceeded) << budgetMs;
        EXPECT_EQ(verdict.detail, "the probe ran out of time") << budgetMs;
    }
}

// A budget so large that the deadline would wrap into the past must not
// read as already expired.
TEST_F(ProbePlayback, HugeBudgetDoesNotWrap)
{
    const std::string path = fixture("huge.mp4", testVideo("64x48", "5") + std::vector<std::string>{"-c:v", "libx264"});
    const codec::PlaybackVerdict verdict = codec::probePlayback(path, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(verdict.path, PlaybackPath::CpuDecode);
    EXPECT_EQ(verdict.reason, PlaybackReason::NoHardwareDevice);
}

TEST_F(ProbePlayback, UnopenableFilesReportTheDemuxerError)
{
    const std::string garbage = s_folder->file("garbage.mp4");
    {
        std::FILE *file = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < 4096; ++i)
            std::fputc((i * 7919) & 0xff, file);
        std::fclose(file);
    }
    for (const std::string &path : {s_folder->file("missing.mp4"), garbage}) {
        const codec::PlaybackVerdict verdict = codec::probePlayback(path, kBudgetMs);
        EXPECT_EQ(verdict.path, PlaybackPath::Unknown) << path;
        EXPECT_EQ(verdict.reason, PlaybackReason::OpenFailed) << path;
        EXPECT_FALSE(verdict.detail.empty()) << path;
        EXPECT_NE(verdict.detail, "no video stream") << path;
    }
}

// Damaged copies end with a verdict (any) and never hang or read out of
// bounds; the sanitizer run checks the latter.
TEST_F(ProbePlayback, DamagedFilesEndWithAVerdict)
{
    const std::string source =
        fixture("intact.mp4", testVideo("160x90", "25") + std::vector<std::string>{"-c:v", "libx264", "-g", "5"});
    for (const fixtures::Damage damage : fixtures::allDamages()) {
        const std::string copy = s_folder->file(std::string("damaged-") + fixtures::damageLabel(damage) + ".mp4");
        ASSERT_TRUE(fixtures::makeDamagedCopy(source, copy, damage));
        const codec::PlaybackVerdict verdict = codec::probePlayback(copy, kBudgetMs);
        EXPECT_NE(verdict.reason, PlaybackReason::BudgetExceeded) << fixtures::damageLabel(damage);
        if (verdict.path == PlaybackPath::Unknown) {
            EXPECT_FALSE(verdict.detail.empty()) << fixtures::damageLabel(damage);
        }
    }
}

} // namespace
