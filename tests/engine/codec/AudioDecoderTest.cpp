#include "engine/codec/AudioDecoder.h"
#include "engine/rt/SpscRing.h"
#include "tests/engine/codec/AudioTestSupport.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fixtures::MediaFormat;

constexpr std::uint64_t kThreeSecondsAt48k = 144000;
constexpr std::uint64_t kAacFrame = 1024;

std::string formatName(const ::testing::TestParamInfo<MediaFormat> &info)
{
    return fixtures::mediaFormatLabel(info.param);
}

// --- Length: every format decodes a 3 s file to exactly 3 s at 48 kHz.

class AudioDecoderLength : public ::testing::TestWithParam<MediaFormat>
{
};

TEST_P(AudioDecoderLength, ThreeSecondsGiveExactlyTheirFrames)
{
    const std::string path = audiotest::makeTone(GetParam(), 48000);
    ASSERT_FALSE(path.empty());

    const audiotest::Decoded decoded = audiotest::decodeFile(path, 48000, 2);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    if (GetParam() == MediaFormat::AacMp4) {
        // MP4 may end on a whole AAC frame.
        EXPECT_GE(decoded.frames(), kThreeSecondsAt48k);
        EXPECT_LE(decoded.frames(), kThreeSecondsAt48k + kAacFrame);
    } else {
        EXPECT_EQ(decoded.frames(), kThreeSecondsAt48k);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioDecoderLength, ::testing::ValuesIn(fixtures::allMediaFormats()), formatName);

// --- Rate conversion: other source rates come out at the same length.

struct ResampleCase
{
    MediaFormat format;
    int sourceRate;
};

class AudioDecoderResampling : public ::testing::TestWithParam<ResampleCase>
{
};

TEST_P(AudioDecoderResampling, ThreeSecondsBecome144000FramesAt48k)
{
    const std::string path = audiotest::makeTone(GetParam().format, GetParam().sourceRate);
    ASSERT_FALSE(path.empty());

    const audiotest::Decoded decoded = audiotest::decodeFile(path, 48000, 2);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(static_cast<double>(decoded.frames()), static_cast<double>(kThreeSecondsAt48k), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioDecoderResampling,
                         ::testing::Values(ResampleCase{MediaFormat::Wav, 44100}, ResampleCase{MediaFormat::Wav, 22050},
                                           ResampleCase{MediaFormat::Flac, 44100},
                                           ResampleCase{MediaFormat::Flac, 22050},
                                           ResampleCase{MediaFormat::Mp3, 44100},
                                           ResampleCase{MediaFormat::Mp3, 22050}),
                         [](const ::testing::TestParamInfo<ResampleCase> &info) {
                             return std::string(fixtures::mediaFormatLabel(info.param.format)) + "_"
                                    + std::to_string(info.param.sourceRate);
                         });

// --- Seeking: from the target on, a seek gives what a continuous decode gives.

struct SeekCase
{
    MediaFormat format;
    // Largest sample difference allowed against the continuous decode, from
    // the first frame on: 0 for lossless formats. The MP3 decoder is
    // deterministic once primed; AAC fills some bands with random noise and
    // Opus settles its inter-frame prediction, both well below 0.005. A
    // decoder started without enough lead-in is off by 0.02 to 0.35 on this
    // signal.
    double tolerance;
};

class AudioDecoderSeek : public ::testing::TestWithParam<SeekCase>
{
};

TEST_P(AudioDecoderSeek, SamplesFromTheTargetEqualAContinuousDecode)
{
    std::string error;
    const std::string path = audiotest::makeSweepFile(GetParam().format, 48000, 5000, &error);
    ASSERT_FALSE(path.empty()) << error;
    const audiotest::Decoded whole = audiotest::decodeFile(path, 48000, 2);
    ASSERT_TRUE(whole.ok) << whole.error;

    // Targets on whole samples at 48 kHz: near the start, mid-packet, and late.
    const std::int64_t targetsNs[] = {20'000'000, 1'234'562'500, 2'500'000'000, 4'000'000'000};
    for (const std::int64_t targetNs : targetsNs) {
        SCOPED_TRACE(targetNs);
        const std::uint64_t targetFrame = static_cast<std::uint64_t>((targetNs * 48000 + 500'000'000) / 1'000'000'000);
        const audiotest::Decoded sought = audiotest::decodeFile(path, 48000, 2, targetNs);
        ASSERT_TRUE(sought.ok) << sought.error;
        ASSERT_EQ(sought.frames(), whole.frames() - targetFrame);
        const std::uint64_t compared = std::min<std::uint64_t>(sought.frames(), 48000);
        const double difference = audiotest::maxDifference(sought, whole, targetFrame, compared);
        EXPECT_LE(difference, GetParam().tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioDecoderSeek,
                         ::testing::Values(SeekCase{MediaFormat::Wav, 0.0}, SeekCase{MediaFormat::Flac, 0.0},
                                           SeekCase{MediaFormat::Mp3, 1e-4}, SeekCase{MediaFormat::AacMp4, 5e-3},
                                           SeekCase{MediaFormat::OpusOgg, 5e-3}),
                         [](const ::testing::TestParamInfo<SeekCase> &info) {
                             return std::string(fixtures::mediaFormatLabel(info.param.format));
                         });

// --- Damaged input ends, with an error or normally, never with a hang.

struct DamageCase
{
    MediaFormat format;
    fixtures::Damage damage;
};

std::vector<DamageCase> allDamageCases()
{
    std::vector<DamageCase> cases;
    for (const MediaFormat format : fixtures::allMediaFormats()) {
        for (const fixtures::Damage damage : fixtures::allDamages())
            cases.push_back({format, damage});
    }
    return cases;
}

class AudioDecoderDamage : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(AudioDecoderDamage, EndsWithoutHangOrCrash)
{
    const std::string source = audiotest::makeSweepFile(GetParam().format, 48000, 3000);
    ASSERT_FALSE(source.empty());
    fixtures::TempFolder folder;
    const std::string damaged = folder.file(std::string("damaged.") + fixtures::mediaFormatExtension(GetParam().format));
    ASSERT_TRUE(fixtures::makeDamagedCopy(source, damaged, GetParam().damage));

    codec::AudioDecoder decoder;
    if (!decoder.open(damaged, 48000, 2)) {
        EXPECT_FALSE(decoder.lastError().empty());
        return;
    }
    // Also a seek into the damage and back.
    EXPECT_TRUE(decoder.seek(1'500'000'000) || !decoder.lastError().empty());
    audiotest::Decoded decoded = audiotest::drain(decoder, 2);
    EXPECT_TRUE(decoded.exhausted || !decoded.error.empty());
    EXPECT_NE(decoded.error, "decoder did not end");
    if (decoder.seek(0)) {
        decoded = audiotest::drain(decoder, 2);
        EXPECT_TRUE(decoded.exhausted || !decoded.error.empty());
        EXPECT_NE(decoded.error, "decoder did not end");
    }
    // A decode that ended normally yields about the undamaged length at
    // most (an MP3 that lost its gapless header keeps its padding).
    if (decoded.exhausted) {
        EXPECT_LE(decoded.frames(), 3u * 48000u + 4800u);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, AudioDecoderDamage, ::testing::ValuesIn(allDamageCases()),
                         [](const ::testing::TestParamInfo<DamageCase> &info) {
                             return std::string(fixtures::mediaFormatLabel(info.param.format)) + "_"
                                    + fixtures::damageLabel(info.param.damage);
                         });

// --- Opening and pumping.

TEST(AudioDecoder, OpensOnlyPlainLocalFilesWithAudio)
{
    const std::string wav = audiotest::makeTone(MediaFormat::Wav, 48000, 1000);
    ASSERT_FALSE(wav.empty());
    fixtures::TempFolder folder;
    const std::string video = folder.file("video.mkv");
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4",
                                     video}));

    const struct
    {
        std::string path;
        std::string errorPrefix;
    } cases[] = {
        {video, "no audio stream"},
        {folder.file("missing.wav"), "avformat_open_input: "},
        // Other protocols stay out of reach of a local path.
        {"concat:" + wav + "|" + wav, "avformat_open_input: "},
        {"subfile,,start,0,end,0,,:" + wav, "avformat_open_input: "},
        {"file:" + folder.file("missing.wav"), "avformat_open_input: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        codec::AudioDecoder decoder;
        EXPECT_FALSE(decoder.open(c.path, 48000, 2));
        EXPECT_EQ(decoder.lastError().rfind(c.errorPrefix, 0), 0u) << decoder.lastError();
        EXPECT_EQ(decoder.durationNs(), -1);
        rt::SpscRing ring(2, 1024);
        EXPECT_TRUE(decoder.pump(&ring, 1024));
        EXPECT_EQ(ring.available(), 0u);
    }

    codec::AudioDecoder plain;
    EXPECT_TRUE(plain.open("file:" + wav, 48000, 2)) << plain.lastError();
}

TEST(AudioDecoder, SeekNeedsAnOpenFile)
{
    codec::AudioDecoder decoder;
    EXPECT_FALSE(decoder.seek(0));
    EXPECT_EQ(decoder.lastError(), "seek before a successful open");
    EXPECT_EQ(decoder.durationNs(), -1);
}

TEST(AudioDecoder, ReportsTheStreamDuration)
{
    codec::AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(audiotest::makeTone(MediaFormat::Flac, 48000), 48000, 2));
    EXPECT_NEAR(static_cast<double>(decoder.durationNs()), 3e9, 1e6);
}

TEST(AudioDecoder, PumpRespectsBudgetAndRingRoom)
{
    codec::AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(audiotest::makeTone(MediaFormat::Wav, 48000), 48000, 2));
    rt::SpscRing ring(2, 8192);

    EXPECT_TRUE(decoder.pump(&ring, 0));
    EXPECT_EQ(ring.available(), 0u);

    EXPECT_TRUE(decoder.pump(&ring, 1000));
    EXPECT_EQ(ring.available(), 1000u);

    // Fill the ring to 7/8: the next pump leaves it alone.
    std::vector<float> zeros(8192);
    const float *planes[] = {zeros.data(), zeros.data()};
    ring.write(planes, ring.capacity * 7 / 8 - ring.available());
    const std::uint64_t held = ring.available();
    EXPECT_TRUE(decoder.pump(&ring, 8192));
    EXPECT_EQ(ring.available(), held);

    // Unbounded budget: stops with at most an eighth of the ring free.
    std::vector<float> sink(8192);
    float *out[] = {sink.data(), sink.data()};
    ring.read(out, held);
    EXPECT_TRUE(decoder.pump(&ring, UINT64_MAX));
    EXPECT_GE(ring.available(), ring.capacity - ring.capacity / 8);
    EXPECT_FALSE(decoder.exhausted());
}

TEST(AudioDecoder, RingOfAnotherChannelCountIsAnError)
{
    codec::AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(audiotest::makeTone(MediaFormat::Wav, 48000), 48000, 2));
    rt::SpscRing ring(6, 4096);
    EXPECT_FALSE(decoder.pump(&ring, 4096));
    EXPECT_EQ(decoder.lastError(), "audio rings do not share the decoder's output channel count");
}

TEST(AudioDecoder, MonoOutputAndSeekAfterTheEndStartsAgain)
{
    const std::string path = audiotest::makeTone(MediaFormat::Flac, 48000);
    codec::AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path, 48000, 1));
    audiotest::Decoded first = audiotest::drain(decoder, 1);
    ASSERT_TRUE(first.exhausted) << first.error;
    EXPECT_EQ(first.frames(), kThreeSecondsAt48k);

    ASSERT_TRUE(decoder.seek(2'000'000'000));
    EXPECT_FALSE(decoder.exhausted());
    const audiotest::Decoded again = audiotest::drain(decoder, 1);
    ASSERT_TRUE(again.exhausted) << again.error;
    EXPECT_EQ(again.frames(), kThreeSecondsAt48k - 96000);
}

} // namespace
