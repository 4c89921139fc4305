#include "engine/codec/AudioBlockDecoder.h"
#include "engine/codec/AudioDecoder.h"
#include "engine/codec/AudioStreamDecoder.h"
#include "engine/codec/DecodeDamage.h"
#include "engine/codec/Demuxer.h"
#include "engine/codec/HardwareHooks.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/rt/RingFanout.h"
#include "engine/rt/SpscRing.h"
#include "tests/engine/codec/AudioTestSupport.h"
#include "tests/engine/codec/LogCapture.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using codec::DecodeDamage;
using fixtures::Damage;
using fixtures::MediaFormat;

constexpr int kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

fixtures::TempFolder &damageFolder()
{
    static fixtures::TempFolder folder;
    return folder;
}

// A damaged copy of `clean` named after the case; the seeded damages fall
// on the media data of the stream (`video` or audio), never on the
// container's header or index.
std::string damagedCopy(const std::string &clean, const std::string &name, Damage damage, std::uint32_t seed,
                        bool video = false)
{
    const std::string path = damageFolder().file(name);
    if (!fixtures::makeDamagedCopy(clean, path, damage, seed, fixtures::packetPlace(clean, video)))
        return std::string();
    return path;
}

// The warning lines of the codec tag.
std::vector<std::string> codecWarnings(const LogCapture &log)
{
    std::vector<std::string> texts;
    for (const LogCapture::Line &line : log.lines("codec"))
        texts.push_back(line.text);
    return texts;
}

// --- Where stepping over ends.

TEST(DecodeDamage, StepsOverDamageUntilItDoesNotEnd)
{
    enum Op { Taken1s, Refused, Refused100ms, Frame, Restart };
    const struct
    {
        const char *name;
        std::vector<std::pair<Op, int>> steps; // op, repeat
        bool lastStepOver;                     // what the last refusal answered
        std::uint64_t skipped;
    } cases[] = {
        {"64 refusals in a row are stepped over", {{Refused, 64}}, true, 64},
        {"the 65th in a row is not", {{Refused, 65}}, false, 65},
        {"a frame ends a run", {{Refused, 64}, {Frame, 1}, {Refused, 64}}, true, 128},
        {"a seek starts a new run", {{Refused, 64}, {Restart, 1}, {Refused, 64}}, true, 128},
        {"a refusal 4 s after the last frame is not",
         {{Taken1s, 3}, {Refused100ms, 9}, {Refused100ms, 1}},
         false,
         10},
        {"just under 4 s it still is", {{Taken1s, 3}, {Refused100ms, 9}}, true, 9},
        {"a frame restarts the media count", {{Taken1s, 3}, {Frame, 1}, {Taken1s, 3}, {Refused100ms, 9}}, true, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DecodeDamage damage;
        bool last = true;
        for (const auto &[op, repeat] : c.steps) {
            for (int i = 0; i < repeat; ++i) {
                switch (op) {
                case Taken1s:
                    damage.taken(1'000 * kMs);
                    break;
                case Refused:
                    last = damage.refused(0);
                    break;
                case Refused100ms:
                    last = damage.refused(100 * kMs);
                    break;
                case Frame:
                    damage.frameProduced();
                    break;
                case Restart:
                    damage.restart();
                    break;
                }
            }
        }
        EXPECT_EQ(last, c.lastStepOver);
        EXPECT_EQ(damage.skipped(), c.skipped);
    }
}

TEST(DecodeDamage, OnlyDecodingErrorsCountAsDamage)
{
    const struct
    {
        const char *name;
        int code;
        bool damage;
    } cases[] = {
        {"invalid data", AVERROR_INVALIDDATA, true},
        {"a feature the decoder lacks", AVERROR_PATCHWELCOME, true},
        {"a bug found in the stream", AVERROR_BUG, true},
        {"try again", AVERROR(EAGAIN), false},
        {"end of file", AVERROR_EOF, false},
        {"out of memory", AVERROR(ENOMEM), false},
        {"invalid argument from a codec that is not open", AVERROR(EINVAL), false},
        {"success", 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(codec::isDecodeDamage(c.code, nullptr), c.damage) << c.name;
}

// --- Damaged audio plays to its end, as the ffmpeg tool decodes it.

struct AudioCase
{
    MediaFormat format;
    Damage damage;
};

// Frames at 48 kHz in one packet of the format's fixture: how far apart two
// decoders that disagree about one damaged packet may end.
std::int64_t onePacket(MediaFormat format)
{
    switch (format) {
    case MediaFormat::Wav:
        return 4096;
    case MediaFormat::Mp3:
        return 1152;
    case MediaFormat::AacMp4:
        return 1024;
    case MediaFormat::Flac:
        return 4608;
    case MediaFormat::OpusOgg:
        return 960;
    case MediaFormat::VorbisOgg:
        return 2048;
    }
    return 0;
}

std::vector<AudioCase> audioCases()
{
    std::vector<AudioCase> cases;
    for (const MediaFormat format : fixtures::allMediaFormats())
        for (const Damage damage : fixtures::allDamages())
            cases.push_back({format, damage});
    return cases;
}

class DamagedAudio : public ::testing::TestWithParam<AudioCase>
{
};

// Every packet the codec refuses is stepped over and its time filled with
// silence; without that silence our decoder writes, within one packet, what
// the ffmpeg tool decodes. One warning names the file and the count.
TEST_P(DamagedAudio, PlaysToItsEndAsTheFfmpegToolDecodesIt)
{
    const AudioCase &c = GetParam();
    std::string error;
    const std::string clean = audiotest::makeSweepFile(c.format, kRate, 3000, &error);
    ASSERT_FALSE(clean.empty()) << error;
    const std::string name = std::string(fixtures::mediaFormatLabel(c.format)) + "-" + fixtures::damageLabel(c.damage)
                             + "." + fixtures::mediaFormatExtension(c.format);
    const std::string damaged = damagedCopy(clean, name, c.damage, 7);
    ASSERT_FALSE(damaged.empty());
    // One decoding thread, as ours: the tool's result then does not depend
    // on the machine.
    const std::int64_t reference = fixtures::ffmpegDecodedFrames(damaged, kRate, 2, &error, 1);

    LogCapture log;
    codec::AudioDecoder decoder;
    if (!decoder.open(damaged, kRate, 2)) {
        // Damage to what the container needs before the first packet (its
        // header, an index cut off, an Ogg page holding the codec's setup)
        // stops a file at open, and then the ffmpeg tool decodes nothing
        // either.
        EXPECT_FALSE(decoder.lastError().empty());
        EXPECT_LE(reference, 0) << "the ffmpeg tool decoded this file";
        return;
    }
    ASSERT_GE(reference, 0) << error;

    const audiotest::Decoded decoded = audiotest::drain(decoder, 2);
    ASSERT_TRUE(decoded.exhausted) << decoded.error;
    const auto filled = static_cast<std::int64_t>(decoder.framesFilled());
    const auto ours = static_cast<std::int64_t>(decoded.frames()) - filled;
    EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(reference), static_cast<double>(onePacket(c.format)))
        << "skipped " << decoder.skippedPackets() << ", filled " << filled;
    if (decoder.skippedPackets() == 0) {
        EXPECT_EQ(filled, 0);
    }

    const std::vector<std::string> warnings = codecWarnings(log);
    if (decoder.skippedPackets() == 0) {
        EXPECT_TRUE(warnings.empty());
    } else {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "skipped " + std::to_string(decoder.skippedPackets()) + " damaged packet(s) in " + name);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedAudio, ::testing::ValuesIn(audioCases()),
                         [](const ::testing::TestParamInfo<AudioCase> &info) {
                             return std::string(fixtures::mediaFormatLabel(info.param.format)) + "_"
                                    + fixtures::damageLabel(info.param.damage);
                         });

// A valid header followed by nothing but garbage is damage that does not
// end: the file and block decoders fail with their usual texts, after
// stepping over what may still have been a short stretch.
TEST(DamagedAudioFile, GarbageAfterAValidHeaderStillFails)
{
    const std::string clean = audiotest::makeSweepFile(MediaFormat::AacMp4, kRate, 5000);
    ASSERT_FALSE(clean.empty());
    const std::string path = damageFolder().file("garbage.mp4");
    std::error_code ec;
    std::filesystem::copy_file(clean, path, std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(fixtures::garble(path, 3, fixtures::packetPlace(clean)));

    codec::AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path, kRate, 2)) << decoder.lastError();
    const audiotest::Decoded decoded = audiotest::drain(decoder, 2);
    EXPECT_FALSE(decoded.exhausted);
    EXPECT_TRUE(decoded.error == "audio decoder refused a packet" || decoded.error == "audio decode failed")
        << decoded.error;
    EXPECT_GT(decoder.skippedPackets(), static_cast<std::uint64_t>(DecodeDamage::kMaxRefusedInARow));

    codec::Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    codec::AudioBlockDecoder block;
    ASSERT_TRUE(block.open(demuxer.formatContext(), demuxer.audioStream())) << block.lastError();
    PacketPtr packet(av_packet_alloc());
    bool failed = false;
    while (!failed && demuxer.readPacket(packet.get())) {
        if (packet->stream_index == demuxer.audioStream().index)
            failed = !block.decode(packet.get(), [](const codec::AudioBlockDecoder::Block &) {});
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(block.lastError().rfind("audio decode: ", 0), 0u) << block.lastError();
}

// One packet replaced by garbage: the stream decoder steps over it and puts
// silence of the packet's duration in its place (the codec's frame when the
// packet has none, nothing for a duration past 2 s), so everything after it
// keeps its place; the block decoder steps over it too.
TEST(DamagedAudioFile, ARefusedPacketBecomesSilenceOfItsDuration)
{
    const std::string path = audiotest::makeSweepFile(MediaFormat::AacMp4, kRate, 2000);
    ASSERT_FALSE(path.empty());
    const audiotest::Decoded whole = audiotest::decodeFile(path, kRate, 2);
    ASSERT_TRUE(whole.ok) << whole.error;
    constexpr int kDamagedPacket = 20;
    constexpr std::int64_t kAacFrame = 1024;

    const struct
    {
        const char *name;
        std::int64_t durationTicks; // in the stream's 1/48000 time base; -1 keeps the packet's own
        std::uint64_t filled;
    } cases[] = {
        {"its own duration", -1, kAacFrame},
        {"no duration: one codec frame", 0, kAacFrame},
        {"a damaged duration past 2 s", 3 * kRate, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        codec::Demuxer demuxer;
        ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
        codec::AudioStreamDecoder decoder;
        ASSERT_TRUE(decoder.open(demuxer.formatContext(), demuxer.audioStream(), kRate, 2)) << decoder.lastError();
        codec::AudioBlockDecoder block;
        ASSERT_TRUE(block.open(demuxer.formatContext(), demuxer.audioStream())) << block.lastError();
        rt::SpscRing ring(2, 1u << 20);
        rt::RingFanout fanout;
        fanout.reset({&ring});

        PacketPtr packet(av_packet_alloc());
        std::mt19937 garbage(5);
        std::int64_t blockFrames = 0;
        const auto countBlock = [&](const codec::AudioBlockDecoder::Block &b) { blockFrames += b.frames; };
        for (int index = 0; demuxer.readPacket(packet.get()); ++index) {
            if (packet->stream_index != decoder.streamIndex())
                continue;
            if (index == kDamagedPacket) {
                ASSERT_EQ(av_packet_make_writable(packet.get()), 0);
                for (int i = 0; i < packet->size; ++i)
                    packet->data[i] = static_cast<std::uint8_t>(garbage() & 0xffu);
                if (c.durationTicks >= 0)
                    packet->duration = c.durationTicks;
            }
            ASSERT_TRUE(decoder.decode(packet.get(), fanout, UINT64_MAX)) << decoder.lastError();
            ASSERT_TRUE(block.decode(packet.get(), countBlock)) << block.lastError();
        }
        ASSERT_TRUE(decoder.finish(fanout, UINT64_MAX)) << decoder.lastError();
        ASSERT_TRUE(block.decode(nullptr, countBlock)) << block.lastError();

        EXPECT_EQ(decoder.skippedPackets(), 1u);
        EXPECT_EQ(block.skippedPackets(), 1u);
        EXPECT_EQ(decoder.framesFilled(), c.filled);
        EXPECT_EQ(ring.available(), whole.frames() - kAacFrame + c.filled);
        EXPECT_NEAR(static_cast<double>(blockFrames), static_cast<double>(whole.frames() - kAacFrame), 1.0);
    }
}

// --- Damaged video plays on: missing pictures, never a stop.

struct VideoClip
{
    const char *label;
    const char *file;
    std::vector<std::string> encode;
    int seconds = 2;
};

const std::vector<VideoClip> &videoClips()
{
    // Two seconds at 25 pictures per second, a key picture every second.
    static const std::vector<VideoClip> clips = {
        {"h264_mp4", "h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-f", "mp4"}},
        {"h264_mkv", "h264.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-f", "matroska"}},
        {"mpeg2", "mpeg2.mpg", {"-c:v", "mpeg2video", "-q:v", "4", "-g", "25", "-f", "mpeg"}},
    };
    return clips;
}

std::string videoClip(const VideoClip &clip)
{
    static std::map<std::string, std::string> made;
    const auto found = made.find(clip.file);
    if (found != made.end())
        return found->second;
    std::vector<std::string> arguments = {"-f", "lavfi", "-i",
                                          "testsrc2=size=320x240:rate=25:duration=" + std::to_string(clip.seconds)};
    arguments.insert(arguments.end(), clip.encode.begin(), clip.encode.end());
    const std::string path = damageFolder().file(clip.file);
    arguments.push_back(path);
    std::string error;
    if (!fixtures::runFfmpeg(arguments, &error)) {
        ADD_FAILURE() << clip.file << ": " << error;
        return std::string();
    }
    made[clip.file] = path;
    return path;
}

struct VideoRun
{
    bool drained = false;
    std::string error;
    int pictures = 0;
    std::uint64_t skipped = 0;
    std::size_t held = 0;
};

// Decodes as a well-behaved caller does (never sends while a packet is
// held) until the codec is drained or a call fails.
VideoRun decodeVideo(const std::string &path)
{
    VideoRun run;
    codec::Demuxer demuxer;
    codec::VideoDecoder decoder;
    if (!demuxer.open(path)) {
        run.error = demuxer.lastError();
        return run;
    }
    if (!decoder.open(demuxer.formatContext(), demuxer.videoStream(), codec::HardwarePreference::Software, false)) {
        run.error = decoder.lastError();
        return run;
    }
    PacketPtr packet(av_packet_alloc());
    codec::VideoFrameRef frame;
    bool endSent = false;
    // A bound far above the clips' packets and pictures: a decode that
    // never ends fails here instead of hanging.
    for (int step = 0; step < 100000; ++step) {
        const int result = decoder.receiveFrame(&frame);
        if (result == codec::VideoDecoder::kFrame) {
            ++run.pictures;
            continue;
        }
        if (result == codec::VideoDecoder::kError) {
            run.error = decoder.lastError();
            break;
        }
        if (endSent) {
            run.drained = true;
            break;
        }
        if (decoder.heldPacketCount() > 0)
            continue;
        if (demuxer.readPacket(packet.get())) {
            if (packet->stream_index == demuxer.videoStream().index && !decoder.sendPacket(packet.get())) {
                run.error = decoder.lastError();
                break;
            }
            continue;
        }
        if (!decoder.sendEndOfStream()) {
            run.error = decoder.lastError();
            break;
        }
        endSent = true;
    }
    run.skipped = decoder.skippedPackets();
    run.held = decoder.heldPacketCount();
    return run;
}

struct VideoCase
{
    VideoClip clip;
    Damage damage;
};

class DamagedVideo : public ::testing::TestWithParam<VideoCase>
{
protected:
    // As on a machine without a hardware decode device, and on one thread
    // like the ffmpeg tool here: which pictures a codec loses next to a
    // damaged one depends on how many threads decode.
    void SetUp() override
    {
        codec::detail::setHardwareDeviceFactory([]() -> AVBufferRef * { return nullptr; });
        av_cpu_force_count(1);
    }
    void TearDown() override
    {
        codec::detail::setHardwareDeviceFactory(nullptr);
        av_cpu_force_count(0);
    }
};

// A damaged clip decodes to its end: what the codec refuses is dropped (no
// packet stays held), and the pictures that come out are the ones the ffmpeg
// tool gets from the same file.
TEST_P(DamagedVideo, DecodesToItsEndWithThePicturesTheFfmpegToolGets)
{
    const VideoCase &c = GetParam();
    const std::string clean = videoClip(c.clip);
    ASSERT_FALSE(clean.empty());
    const std::string damaged =
        damagedCopy(clean, std::string(fixtures::damageLabel(c.damage)) + "-" + c.clip.file, c.damage, 11, true);
    ASSERT_FALSE(damaged.empty());
    std::string error;
    const std::int64_t reference = fixtures::ffmpegDecodedPictures(damaged, &error, 1);

    const VideoRun run = decodeVideo(damaged);
    if (!run.drained && run.pictures == 0 && reference <= 0)
        return; // the container itself is beyond use: neither side opens it
    EXPECT_TRUE(run.drained) << run.error;
    EXPECT_EQ(run.held, 0u);
    EXPECT_EQ(run.pictures, reference) << "skipped " << run.skipped << "; " << error;
}

std::vector<VideoCase> videoCases()
{
    std::vector<VideoCase> cases;
    for (const VideoClip &clip : videoClips())
        for (const Damage damage : fixtures::allDamages())
            cases.push_back({clip, damage});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedVideo, ::testing::ValuesIn(videoCases()),
                         [](const ::testing::TestParamInfo<VideoCase> &info) {
                             return std::string(info.param.clip.label) + "_" + fixtures::damageLabel(info.param.damage);
                         });

// Garbage after a valid header fails with the decoder's usual texts once the
// damage has gone on for more than a run of refusals.
TEST_F(DamagedVideo, GarbageAfterAValidHeaderStillFails)
{
    VideoClip longer = videoClips().front();
    longer.file = "h264-5s.mp4";
    longer.seconds = 5;
    const std::string clean = videoClip(longer);
    ASSERT_FALSE(clean.empty());
    const std::string path = damageFolder().file("garbage-h264.mp4");
    std::error_code ec;
    std::filesystem::copy_file(clean, path, std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(fixtures::garble(path, 3, fixtures::packetPlace(clean, true)));

    const VideoRun run = decodeVideo(path);
    EXPECT_FALSE(run.drained);
    EXPECT_EQ(run.pictures, 0);
    EXPECT_TRUE(run.error.rfind("avcodec_send_packet: ", 0) == 0 || run.error.rfind("avcodec_receive_frame: ", 0) == 0)
        << run.error;
    EXPECT_GT(run.skipped, static_cast<std::uint64_t>(DecodeDamage::kMaxRefusedInARow));
}

} // namespace
