#include "engine/codec/VideoEncoder.h"
#include "engine/gpu/NativeDevice.h"
#include "tests/engine/codec/EncodeTestSupport.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using codec::EncodedUnit;
using codec::HardwarePreference;
using codec::SourcePixels;
using codec::VideoEncoder;
using codec::VideoEncoderConfig;

VideoEncoderConfig liveConfig(int width = 320, int height = 240)
{
    VideoEncoderConfig config;
    config.width = width;
    config.height = height;
    config.fps = 30;
    config.bitrate = 1000000;
    config.gop = 30;
    return config;
}

TEST(VideoEncoder, RefusesSizesAndRatesItCannotEncode)
{
    struct Case
    {
        int width;
        int height;
        int fps;
        int bitrate;
        std::string error; // empty: opens
    };
    const std::vector<Case> cases = {
        {1920, 1081, 30, 1000000, "encoder size must be even and at least 16x16"},
        {14, 16, 30, 1000000, "encoder size must be even and at least 16x16"},
        {16, 0, 30, 1000000, "encoder size must be even and at least 16x16"},
        {17, 16, 30, 1000000, "encoder size must be even and at least 16x16"},
        {16, 16, 0, 1000000, "encoder fps and bitrate must be positive"},
        {16, 16, 30, -1, "encoder fps and bitrate must be positive"},
        {16, 16, 30, 1000000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        VideoEncoderConfig config = liveConfig(c.width, c.height);
        config.fps = c.fps;
        config.bitrate = c.bitrate;
        VideoEncoder encoder;
        EXPECT_EQ(encoder.open(config), c.error.empty());
        EXPECT_EQ(encoder.isOpen(), c.error.empty());
        EXPECT_EQ(encoder.lastError(), c.error);
    }
}

TEST(VideoEncoder, ChoosesItsRungAndSaysWhyOthersWerePassedOver)
{
    struct Case
    {
        const char *label;
        bool renderNode;
        HardwarePreference preference;
        std::string requested;
        std::string fallbackReason;
        int deviceAttempts;
    };
    const std::vector<Case> cases = {
        {"software asked for", true, HardwarePreference::Software, "", "", 0},
        {"no render node", false, HardwarePreference::Auto, "", "", 0},
        {"a render node without a device", true, HardwarePreference::Auto, "",
         "h264_vaapi: av_hwdevice_ctx_create(vaapi): no render node gave a device; ", 1},
        {"an unsanctioned request", false, HardwarePreference::Auto, "h264_nvenc",
         "h264_nvenc: h264_nvenc is not a sanctioned hardware encoder; ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        encodetest::RenderNodeScope scope(c.renderNode);
        VideoEncoderConfig config = liveConfig();
        config.preference = c.preference;
        config.encoder = c.requested;
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.open(config)) << encoder.lastError();
        EXPECT_EQ(encoder.encoderName(), "libx264");
        EXPECT_FALSE(encoder.isHardware());
        EXPECT_FALSE(encoder.isSurfaceMode());
        EXPECT_EQ(encoder.inputLayout(), SourcePixels::Nv12);
        EXPECT_EQ(encoder.fallbackReason(), c.fallbackReason);
        EXPECT_EQ(encoder.lastError(), "");
        EXPECT_EQ(scope.deviceAttempts(), c.deviceAttempts);

        encoder.close();
        EXPECT_FALSE(encoder.isOpen());
        EXPECT_EQ(encoder.encoderName(), "");
        EXPECT_EQ(encoder.fallbackReason(), "");
    }
}

TEST(VideoEncoder, PicturesInMemoryAreCheckedBeforeTheyReachTheEncoder)
{
    const VideoEncoderConfig config = liveConfig(64, 32);
    VideoEncoder encoder;
    EncodedUnit unit;
    const std::vector<std::uint8_t> picture = encodetest::nv12Buffer(64, 32, 0, 64);
    EXPECT_FALSE(encoder.encode(picture.data(), SourcePixels::Nv12, 64, 32, 64, 0, false, &unit));
    EXPECT_EQ(encoder.lastError(), "encode on a closed encoder, or on a surface-mode one (use encodeSurface)");
    ASSERT_TRUE(encoder.open(config)) << encoder.lastError();

    struct Case
    {
        const char *label;
        int width;
        int height;
        std::size_t stride;
        bool data;
        SourcePixels layout;
        std::string error; // empty: encodes
    };
    const std::string wrongPicture = "encode with a picture that is not the encoder's input layout at its configured size";
    const std::string badBuffer = "encode with an empty picture or a stride too narrow/odd";
    const std::vector<Case> cases = {
        {"another width", 66, 32, 66, true, SourcePixels::Nv12, wrongPicture},
        {"another height", 64, 30, 64, true, SourcePixels::Nv12, wrongPicture},
        {"another layout", 64, 32, 64, true, static_cast<SourcePixels>(1), wrongPicture},
        {"no data", 64, 32, 64, false, SourcePixels::Nv12, badBuffer},
        {"a stride narrower than the width", 64, 32, 62, true, SourcePixels::Nv12, badBuffer},
        {"an odd stride", 64, 32, 65, true, SourcePixels::Nv12, badBuffer},
        {"a wide even stride", 64, 32, 128, true, SourcePixels::Nv12, ""},
        {"a tight stride", 64, 32, 64, true, SourcePixels::Nv12, ""},
    };
    std::int64_t ptsNs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A refused narrow stride is never read: the buffer only has to exist.
        const std::vector<std::uint8_t> buffer = encodetest::nv12Buffer(64, 32, 1, std::max<std::size_t>(c.stride, 64));
        unit.bytes = {1, 2, 3};
        unit.ptsNs = 99;
        const bool encoded = encoder.encode(c.data ? buffer.data() : nullptr, c.layout, c.width, c.height, c.stride,
                                            ptsNs, false, &unit);
        EXPECT_EQ(encoded, c.error.empty());
        if (c.error.empty()) {
            ptsNs += 33333333;
            EXPECT_FALSE(unit.bytes.empty()); // no delay at zero latency
        } else {
            EXPECT_EQ(encoder.lastError(), c.error);
            EXPECT_TRUE(unit.bytes.empty());
            EXPECT_EQ(unit.ptsNs, 0);
        }
    }
    EXPECT_FALSE(encoder.encode(picture.data(), SourcePixels::Nv12, 64, 32, 64, ptsNs, false, nullptr));
    EXPECT_TRUE(encoder.isOpen());
}

TEST(VideoEncoder, DrainEndsTheStream)
{
    VideoEncoder encoder;
    std::vector<EncodedUnit> units;
    EXPECT_FALSE(encoder.drain(&units));
    EXPECT_EQ(encoder.lastError(), "drain on a closed encoder, or with no output");
    ASSERT_TRUE(encoder.open(liveConfig(64, 32))) << encoder.lastError();
    EXPECT_FALSE(encoder.drain(nullptr));

    const std::vector<std::uint8_t> picture = encodetest::nv12Buffer(64, 32, 0, 64);
    EncodedUnit unit;
    ASSERT_TRUE(encoder.encode(picture.data(), SourcePixels::Nv12, 64, 32, 64, 0, true, &unit));
    ASSERT_TRUE(encoder.drain(&units)) << encoder.lastError();
    EXPECT_FALSE(encoder.encode(picture.data(), SourcePixels::Nv12, 64, 32, 64, 40000000, false, &unit));
    EXPECT_EQ(encoder.lastError(), "encode after drain(): reopen the encoder first");
    units.clear();
    EXPECT_TRUE(encoder.drain(&units));
    EXPECT_TRUE(units.empty());

    // A new open takes pictures again.
    ASSERT_TRUE(encoder.open(liveConfig(64, 32))) << encoder.lastError();
    EXPECT_TRUE(encoder.encode(picture.data(), SourcePixels::Nv12, 64, 32, 64, 0, true, &unit));
}

TEST(VideoEncoder, NoSurfacePathHere)
{
    VideoEncoder encoder;
    struct Case
    {
        VideoEncoderConfig config;
        gpu::NativeDevice device;
        std::string error;
    };
    VideoEncoderConfig software = liveConfig();
    software.preference = HardwarePreference::Software;
    const std::vector<Case> cases = {
        {liveConfig(1920, 1081), {}, "encoder size must be even and at least 16x16"},
        {software, {}, "surface mode is a hardware path: it needs HardwarePreference::Auto"},
        {liveConfig(), {}, "no surface path on this platform"},
        {liveConfig(), {1, nullptr, nullptr}, "no surface path on this platform"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_TRUE(encoder.open(liveConfig()));
        EXPECT_FALSE(encoder.openOnDevice(c.config, c.device));
        EXPECT_EQ(encoder.lastError(), c.error);
        EXPECT_FALSE(encoder.isOpen());
        EXPECT_FALSE(encoder.isSurfaceMode());
    }

    ASSERT_TRUE(encoder.open(liveConfig()));
    codec::EncodeSurface surface;
    surface.width = 320;
    EXPECT_FALSE(encoder.acquireSurface(&surface));
    EXPECT_EQ(encoder.lastError(), "acquireSurface outside surface mode");
    EXPECT_EQ(surface.width, 0);
    surface.frame.reset(av_frame_alloc());
    EncodedUnit unit;
    EXPECT_FALSE(encoder.encodeSurface(surface, 0, true, &unit));
    EXPECT_EQ(encoder.lastError(), "encodeSurface on a closed encoder, outside surface mode, or with no surface");
    EXPECT_EQ(surface.frame, nullptr);
    surface.frame.reset(av_frame_alloc());
    encoder.releaseSurface(surface);
    EXPECT_EQ(surface.frame, nullptr);
}

TEST(VideoEncoder, StreamDecodesBackWithKeyFramesAtTheInterval)
{
    constexpr int width = 320;
    constexpr int height = 240;
    constexpr int pictures = 120;
    constexpr std::int64_t periodNs = 1000000000LL / 30 + 7; // not a whole number of microseconds
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(liveConfig(width, height))) << encoder.lastError();

    std::vector<EncodedUnit> units;
    std::vector<std::int64_t> sentNs;
    for (int index = 0; index < pictures; ++index) {
        const std::vector<std::uint8_t> picture = encodetest::nv12Buffer(width, height, index, width);
        EncodedUnit unit;
        const std::int64_t ptsNs = 5000 + index * periodNs;
        ASSERT_TRUE(encoder.encode(picture.data(), SourcePixels::Nv12, width, height, width, ptsNs, false, &unit))
            << encoder.lastError();
        sentNs.push_back(ptsNs);
        if (!unit.bytes.empty())
            units.push_back(std::move(unit));
    }
    ASSERT_TRUE(encoder.drain(&units)) << encoder.lastError();
    ASSERT_EQ(units.size(), std::size_t(pictures));

    std::vector<encodetest::Chunk> chunks;
    for (std::size_t index = 0; index < units.size(); ++index) {
        SCOPED_TRACE(index);
        const EncodedUnit &unit = units[index];
        EXPECT_EQ(unit.keyframe, index % 30 == 0);
        // Microseconds on the way in, nanoseconds on the way out.
        EXPECT_EQ(unit.ptsNs, sentNs[index] / 1000 * 1000);
        chunks.push_back({unit.bytes.data(), int(unit.bytes.size())});
    }
    std::string error;
    const std::vector<codec::OwnedFrame> decoded = encodetest::decodeH264(nullptr, chunks, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(decoded.size(), std::size_t(pictures));
    EXPECT_EQ(decoded.front()->width, width);
    EXPECT_EQ(decoded.front()->height, height);
}

TEST(VideoEncoder, KeyFrameOnRequest)
{
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(liveConfig(64, 32))) << encoder.lastError();
    for (int index = 0; index < 10; ++index) {
        const std::vector<std::uint8_t> picture = encodetest::nv12Buffer(64, 32, index, 64);
        EncodedUnit unit;
        const bool asked = index == 7;
        ASSERT_TRUE(encoder.encode(picture.data(), SourcePixels::Nv12, 64, 32, 64, index * 40000000LL, asked, &unit));
        EXPECT_EQ(unit.keyframe, index == 0 || asked) << index;
    }
}

TEST(VideoEncoder, LastErrorIsReadableFromAnotherThreadWhileTheOwnerEncodes)
{
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(liveConfig(64, 32))) << encoder.lastError();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        const std::string bad = "encode with an empty picture or a stride too narrow/odd";
        while (!done.load()) {
            const std::string error = encoder.lastError();
            if (!error.empty() && error != bad) {
                ADD_FAILURE() << error;
            }
            ++reads;
        }
    });
    const std::vector<std::uint8_t> picture = encodetest::nv12Buffer(64, 32, 0, 64);
    for (int index = 0; index < 60; ++index) {
        EncodedUnit unit;
        // Every other call fails and writes the error; a successful open
        // clears it again every tenth picture.
        if (index % 10 == 9) {
            ASSERT_TRUE(encoder.open(liveConfig(64, 32)));
        }
        encoder.encode(index % 2 ? nullptr : picture.data(), SourcePixels::Nv12, 64, 32, 64,
                       index * 40000000LL, false, &unit);
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

} // namespace
