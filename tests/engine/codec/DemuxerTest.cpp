#include "engine/codec/Demuxer.h"
#include "engine/rt/SteadyClock.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using codec::Demuxer;
using codec::ReadOutcome;
using fixtures::MediaFormat;

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kSecond = 1000 * kMs;
// Guards the read loops against a demuxer that never ends; far beyond any fixture here.
constexpr int kMaxPackets = 200000;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

std::int64_t toNs(std::int64_t ticks, AVRational timeBase)
{
    return av_rescale_q(ticks, timeBase, AVRational{1, 1000000000});
}

// The generated media of this executable, made once and kept until exit.
fixtures::TempFolder &mediaFolder()
{
    static fixtures::TempFolder folder;
    return folder;
}

std::string toneFile(const fixtures::ToneSpec &spec)
{
    std::string error;
    const std::string path = fixtures::makeToneFile(mediaFolder().path(), spec, &error);
    EXPECT_FALSE(path.empty()) << error;
    return path;
}

std::string toneFile(MediaFormat format)
{
    fixtures::ToneSpec spec;
    spec.format = format;
    return toneFile(spec);
}

std::int64_t packetTimeNs(const Demuxer &demuxer, const AVPacket &packet)
{
    const AVStream *stream = demuxer.formatContext()->streams[packet.stream_index];
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return toNs(packet.pts - start, stream->time_base);
}

// Reads the first packet of the audio stream.
bool readAudioPacket(Demuxer &demuxer, AVPacket *packet)
{
    for (int i = 0; i < kMaxPackets; ++i) {
        if (!demuxer.readPacket(packet))
            return false;
        if (packet->stream_index == demuxer.audioStream().index)
            return true;
    }
    return false;
}

struct Totals
{
    int packets = 0;
    std::int64_t audioBytes = 0;
    std::int64_t audioDurationNs = 0;
};



Totals readToEnd(Demuxer &demuxer)
{
    Totals totals;
    std::int64_t audioTicks = 0;
    auto packet = makePacket();
    while (totals.packets < kMaxPackets && demuxer.readPacket(packet.get())) {
        ++totals.packets;
        if (packet->stream_index == demuxer.audioStream().index) {
            totals.audioBytes += packet->size;
            audioTicks += packet->duration;
        }
    }
    if (demuxer.isOpen() && demuxer.audioStream().index >= 0)
        totals.audioDurationNs = toNs(audioTicks, demuxer.formatContext()->streams[demuxer.audioStream().index]->time_base);
    return totals;
}

// --- Opening and probing each format -------------------------------------

struct ProbeCase
{
    MediaFormat format;
    int sampleRate;
    int channels;
    const char *codecName;
    int expectedRate;               // what the container stores
    std::int64_t durationSlackNs;   // encoder delay and padding the container may count
};

class ProbeTest : public ::testing::TestWithParam<ProbeCase>
{};

TEST_P(ProbeTest, ReportsStreamAndReadsEveryPacketToTheEnd)
{
    const ProbeCase &c = GetParam();
    fixtures::ToneSpec spec;
    spec.format = c.format;
    spec.sampleRate = c.sampleRate;
    spec.channels = c.channels;
    const std::string path = toneFile(spec);

    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    EXPECT_TRUE(demuxer.isOpen());
    EXPECT_FALSE(demuxer.isLive());

    const codec::StreamInfo &audio = demuxer.audioStream();
    EXPECT_EQ(audio.index, 0);
    EXPECT_EQ(audio.kind, codec::StreamKind::Audio);
    EXPECT_EQ(audio.codecName, c.codecName);
    EXPECT_EQ(audio.width, 0);
    EXPECT_EQ(audio.frameRate, 0.0);
    EXPECT_GE(audio.durationNs, 3 * kSecond);
    EXPECT_LE(audio.durationNs, 3 * kSecond + c.durationSlackNs);
    EXPECT_EQ(demuxer.durationNs(), audio.durationNs);
    EXPECT_EQ(demuxer.videoStream().index, -1);
    EXPECT_EQ(demuxer.videoStream().kind, codec::StreamKind::None);

    const AVCodecParameters *parameters = demuxer.formatContext()->streams[audio.index]->codecpar;
    EXPECT_EQ(parameters->sample_rate, c.expectedRate);
    EXPECT_EQ(parameters->ch_layout.nb_channels, c.channels);

    const Totals totals = readToEnd(demuxer);
    EXPECT_EQ(demuxer.lastRead(), ReadOutcome::EndOfInput);
    EXPECT_TRUE(demuxer.atEnd());
    EXPECT_EQ(demuxer.lastError(), "");
    EXPECT_GE(totals.audioDurationNs, 3 * kSecond);
    EXPECT_LE(totals.audioDurationNs, 3 * kSecond + c.durationSlackNs);
    if (c.format == MediaFormat::Wav) {
        EXPECT_EQ(totals.audioBytes, std::int64_t{3} * c.sampleRate * c.channels * 2);
    }

    // The end is sticky and still not an error.
    auto packet = makePacket();
    EXPECT_FALSE(demuxer.readPacket(packet.get()));
    EXPECT_EQ(demuxer.lastRead(), ReadOutcome::EndOfInput);
    EXPECT_EQ(demuxer.lastError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ProbeTest,
    ::testing::Values(ProbeCase{MediaFormat::Wav, 44100, 1, "pcm_s16le", 44100, 0},
                      ProbeCase{MediaFormat::Mp3, 48000, 2, "mp3", 48000, 30 * kMs},
                      ProbeCase{MediaFormat::Mp3, 22050, 1, "mp3", 22050, 60 * kMs},
                      ProbeCase{MediaFormat::AacMp4, 48000, 2, "aac", 48000, 22 * kMs},
                      ProbeCase{MediaFormat::Flac, 22050, 1, "flac", 22050, 0},
                      ProbeCase{MediaFormat::OpusOgg, 48000, 2, "opus", 48000, 10 * kMs},
                      // Opus stores 48 kHz whatever the source rate was.
                      ProbeCase{MediaFormat::OpusOgg, 44100, 1, "opus", 48000, 10 * kMs}),
    [](const auto &info) {
        return std::string(fixtures::mediaFormatLabel(info.param.format)) + "_" +
               std::to_string(info.param.sampleRate) + "_" + std::to_string(info.param.channels) + "ch";
    });

// --- Seeking ----------------------------------------------------------------

struct SeekCase
{
    MediaFormat format;
    std::int64_t earlyNs; // how far before a target the format's seek points may lie
};

class SeekTest : public ::testing::TestWithParam<SeekCase>
{};

TEST_P(SeekTest, LandsAtOrBeforeTheTargetAndResumesAfterTheEnd)
{
    const SeekCase &c = GetParam();
    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(toneFile(c.format))) << demuxer.lastError();
    auto packet = makePacket();

    readToEnd(demuxer);
    ASSERT_TRUE(demuxer.atEnd());

    const std::int64_t target = 1500 * kMs;
    ASSERT_TRUE(demuxer.seek(target)) << demuxer.lastError();
    EXPECT_FALSE(demuxer.atEnd());
    ASSERT_TRUE(readAudioPacket(demuxer, packet.get())) << demuxer.lastError();
    const std::int64_t landed = packetTimeNs(demuxer, *packet);
    EXPECT_LE(landed, target);
    EXPECT_GT(landed, target - c.earlyNs);

    // A negative time means the start.
    ASSERT_TRUE(demuxer.seek(-5 * kSecond)) << demuxer.lastError();
    ASSERT_TRUE(readAudioPacket(demuxer, packet.get())) << demuxer.lastError();
    EXPECT_LE(packetTimeNs(demuxer, *packet), 0);

    // Seeking on an explicit stream index and on FFmpeg's default stream.
    for (const int index : {demuxer.audioStream().index, -1, 7}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(demuxer.seek(2 * kSecond, index)) << demuxer.lastError();
        ASSERT_TRUE(readAudioPacket(demuxer, packet.get())) << demuxer.lastError();
        EXPECT_LE(packetTimeNs(demuxer, *packet), 2 * kSecond);
        EXPECT_GT(packetTimeNs(demuxer, *packet), 2 * kSecond - c.earlyNs);
    }
}

// Ogg can only seek to page starts, and its pages hold up to a second.
INSTANTIATE_TEST_SUITE_P(Formats, SeekTest,
                         ::testing::Values(SeekCase{MediaFormat::Wav, 100 * kMs}, SeekCase{MediaFormat::Mp3, 100 * kMs},
                                           SeekCase{MediaFormat::AacMp4, 100 * kMs},
                                           SeekCase{MediaFormat::Flac, 200 * kMs},
                                           SeekCase{MediaFormat::OpusOgg, 1100 * kMs}),
                         [](const auto &info) { return fixtures::mediaFormatLabel(info.param.format); });

// --- Stream facts -------------------------------------------------------------

TEST(DemuxerStreams, VideoFactsAndTheLongerStreamDecideTheDuration)
{
    const std::string path = mediaFolder().file("picture-and-longer-sound.mp4");
    std::string error;
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-f",
                                     "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                     "-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4", path},
                                    &error))
        << error;

    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    const codec::StreamInfo &video = demuxer.videoStream();
    EXPECT_EQ(video.kind, codec::StreamKind::Video);
    EXPECT_EQ(video.index, 0);
    EXPECT_EQ(video.codecName, "mpeg4");
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_DOUBLE_EQ(video.frameRate, 25.0);
    EXPECT_EQ(video.durationNs, 1 * kSecond);
    EXPECT_EQ(demuxer.audioStream().index, 1);
    EXPECT_NEAR(static_cast<double>(demuxer.audioStream().durationNs), 2.0 * kSecond, 25.0 * kMs);
    EXPECT_EQ(demuxer.durationNs(), demuxer.audioStream().durationNs);
}

TEST(DemuxerStreams, StreamWithoutItsOwnDurationTakesTheContainers)
{
    // Matroska keeps one duration for the whole file and none per track.
    const std::string path = mediaFolder().file("container-duration.mka");
    std::string error;
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                     "-c:a", "flac", "-f", "matroska", path},
                                    &error))
        << error;

    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    const AVFormatContext *context = demuxer.formatContext();
    ASSERT_LT(context->streams[demuxer.audioStream().index]->duration, 1);
    EXPECT_EQ(demuxer.audioStream().durationNs, context->duration * 1000);
    EXPECT_EQ(demuxer.audioStream().durationNs, 2 * kSecond);
}

TEST(DemuxerStreams, MusicWithCoverArtSeeksOnItsSound)
{
    const std::string path = mediaFolder().file("cover-art.mp3");
    std::string error;
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-f",
                                     "lavfi", "-i", "color=red:size=64x64:duration=0.04", "-map", "0", "-map", "1",
                                     "-frames:v", "1", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v",
                                     "attached_pic", "-f", "mp3", path},
                                    &error))
        << error;

    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(path)) << demuxer.lastError();
    // FFmpeg's best video stream of such a file is the picture; it stays reported.
    ASSERT_EQ(demuxer.videoStream().codecName, "png");

    ASSERT_TRUE(demuxer.seek(2 * kSecond)) << demuxer.lastError();
    auto packet = makePacket();
    ASSERT_TRUE(readAudioPacket(demuxer, packet.get())) << demuxer.lastError();
    EXPECT_LE(packetTimeNs(demuxer, *packet), 2 * kSecond);
    EXPECT_GT(packetTimeNs(demuxer, *packet), 2 * kSecond - 100 * kMs);
}

// --- Open options --------------------------------------------------------------

TEST(DemuxerOptions, UnknownOptionIsReportedAndTheOpenStillSucceeds)
{
    codec::OpenOptions options;
    options.options = {{"no_such_option", "1"}, {"probesize", "100000"}};
    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(toneFile(MediaFormat::Wav), options)) << demuxer.lastError();
    EXPECT_EQ(demuxer.unconsumedOptions(), std::vector<std::string>{"no_such_option"});
    EXPECT_EQ(demuxer.formatContext()->probesize, 100000);
}

TEST(DemuxerOptions, LiveOpenAddsLowLatencyDefaultsUnderTheCallersValues)
{
    codec::OpenOptions options;
    options.live = true;
    options.options = {{"probesize", "500000"}};
    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(toneFile(MediaFormat::Wav), options)) << demuxer.lastError();
    EXPECT_TRUE(demuxer.isLive());
    EXPECT_TRUE(demuxer.unconsumedOptions().empty());
    const AVFormatContext *context = demuxer.formatContext();
    EXPECT_EQ(context->probesize, 500000);
    EXPECT_EQ(context->max_analyze_duration, 1000000);
    EXPECT_TRUE(context->flags & AVFMT_FLAG_NOBUFFER);

    // A live input has no length and cannot be sought.
    EXPECT_EQ(demuxer.audioStream().durationNs, 0);
    EXPECT_EQ(demuxer.durationNs(), 0);
    EXPECT_FALSE(demuxer.seek(kSecond));
    EXPECT_EQ(demuxer.lastError(), "seek on a live stream");
}

TEST(DemuxerOptions, NamedFormatIsUsedAndAnUnknownOneFailsBeforeOpening)
{
    const std::string path = toneFile(MediaFormat::Wav);
    codec::OpenOptions options;
    options.formatName = "wav";
    Demuxer demuxer;
    EXPECT_TRUE(demuxer.open(path, options)) << demuxer.lastError();

    options.formatName = "no_such_format";
    EXPECT_FALSE(demuxer.open(path, options));
    EXPECT_EQ(demuxer.lastError(), "no input format named no_such_format");
    EXPECT_FALSE(demuxer.isOpen());
    EXPECT_EQ(demuxer.formatContext(), nullptr);
    EXPECT_TRUE(demuxer.unconsumedOptions().empty());
}

// --- Lifecycle and calls without an input ----------------------------------

TEST(DemuxerLifecycle, CallsWithoutAnInputFailWithTheirText)
{
    Demuxer demuxer;
    auto packet = makePacket();
    EXPECT_FALSE(demuxer.readPacket(packet.get()));
    EXPECT_EQ(demuxer.lastRead(), ReadOutcome::Error);
    EXPECT_EQ(demuxer.lastError(), "readPacket before a successful open");
    EXPECT_FALSE(demuxer.seek(0));
    EXPECT_EQ(demuxer.lastError(), "seek before a successful open");
}

TEST(DemuxerLifecycle, FailedOpenLeavesNothingOpenAndReopenStartsClean)
{
    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(toneFile(MediaFormat::Flac))) << demuxer.lastError();
    readToEnd(demuxer);
    ASSERT_TRUE(demuxer.atEnd());

    EXPECT_FALSE(demuxer.open(mediaFolder().file("missing.wav")));
    EXPECT_EQ(demuxer.lastError(), "avformat_open_input: " + codec::errString(AVERROR(ENOENT)));
    EXPECT_FALSE(demuxer.isOpen());
    EXPECT_FALSE(demuxer.atEnd());
    EXPECT_EQ(demuxer.audioStream().index, -1);
    EXPECT_EQ(demuxer.audioStream().kind, codec::StreamKind::None);
    EXPECT_EQ(demuxer.durationNs(), 0);

    ASSERT_TRUE(demuxer.open(toneFile(MediaFormat::Wav))) << demuxer.lastError();
    EXPECT_EQ(demuxer.lastError(), "");
    EXPECT_EQ(demuxer.audioStream().codecName, "pcm_s16le");

    demuxer.close();
    EXPECT_FALSE(demuxer.isOpen());
    EXPECT_EQ(demuxer.formatContext(), nullptr);
    EXPECT_EQ(demuxer.audioStream().index, -1);
}

TEST(DemuxerLifecycle, HookThatFiresAbandonsTheOpen)
{
    codec::OpenOptions options;
    int polls = 0;
    options.interrupt = [&polls] {
        ++polls;
        return true;
    };
    Demuxer demuxer;
    EXPECT_FALSE(demuxer.open(toneFile(MediaFormat::Wav), options));
    EXPECT_EQ(demuxer.lastError(), "avformat_open_input: interrupted");
    EXPECT_FALSE(demuxer.isOpen());
    EXPECT_GT(polls, 0);
}

TEST(DemuxerLifecycle, ArmedDeadlineGuardsTheCallersOwnCalls)
{
    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(toneFile(MediaFormat::Wav))) << demuxer.lastError();
    // Discovery has read well past the start, so going back there empties the
    // read buffer and the next read must go to the file.
    ASSERT_TRUE(demuxer.seek(0));

    demuxer.armDeadline(1);
    const std::int64_t armedAt = rt::steadyNowNs();
    while (rt::steadyNowNs() <= armedAt + 1) {
        // the deadline is one nanosecond away
    }
    EXPECT_FALSE(demuxer.sawHit());
    auto packet = makePacket();
    const int code = av_read_frame(demuxer.formatContext(), packet.get());
    EXPECT_EQ(code, AVERROR_EXIT);
    EXPECT_TRUE(demuxer.sawHit());
    EXPECT_EQ(demuxer.failureReason(code), "timed out");

    demuxer.armDeadline(0);
    EXPECT_FALSE(demuxer.sawHit());
    EXPECT_EQ(demuxer.failureReason(AVERROR_EOF), codec::errString(AVERROR_EOF));
}

// --- Local media stays local -------------------------------------------------

struct RefusalCase
{
    const char *label;
    std::string (*url)(const std::string &wavPath);
};

class LocalProtocolTest : public ::testing::TestWithParam<RefusalCase>
{};

TEST_P(LocalProtocolTest, OtherProtocolsAreRefused)
{
    const std::string wav = toneFile(MediaFormat::Wav);
    Demuxer demuxer;
    EXPECT_FALSE(demuxer.open(GetParam().url(wav)));
    EXPECT_EQ(demuxer.lastError(), "avformat_open_input: " + codec::errString(AVERROR(EINVAL)));
    EXPECT_FALSE(demuxer.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LocalProtocolTest,
    ::testing::Values(
        RefusalCase{"concat", [](const std::string &wav) { return "concat:" + wav + "|" + wav; }},
        RefusalCase{"subfile", [](const std::string &wav) { return "subfile,,start,0,end,0,,:" + wav; }},
        RefusalCase{"data", [](const std::string &) { return std::string("data:audio/wav;base64,UklGRg=="); }},
        RefusalCase{"cache", [](const std::string &wav) { return "cache:" + wav; }}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(DemuxerLocalProtocol, PlainPathsAndFileUrlsOpen)
{
    const std::string wav = toneFile(MediaFormat::Wav);
    for (const std::string &url : {wav, "file:" + wav}) {
        SCOPED_TRACE(url);
        Demuxer demuxer;
        EXPECT_TRUE(demuxer.open(url)) << demuxer.lastError();
    }
}

// --- Damaged input ---------------------------------------------------------------

struct DamageCase
{
    MediaFormat format;
    fixtures::Damage damage;
    std::uint32_t seed;
};

class DamagedInputTest : public ::testing::TestWithParam<DamageCase>
{};

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Whatever the damage, the demuxer ends: a refused open, or reads that stop
// at an error or the end. AddressSanitizer builds check the bytes it touches.
TEST_P(DamagedInputTest, EndsWithAnErrorTextOrANormalEnd)
{
    const DamageCase &c = GetParam();
    const std::string source = toneFile(c.format);
    const std::string damaged = mediaFolder().file(std::string("damaged-") + fixtures::damageLabel(c.damage) +
                                                   "-" + std::to_string(c.seed) + "." +
                                                   fixtures::mediaFormatExtension(c.format));
    ASSERT_TRUE(fixtures::makeDamagedCopy(source, damaged, c.damage, c.seed));

    Demuxer demuxer;
    if (!demuxer.open(damaged)) {
        EXPECT_TRUE(startsWith(demuxer.lastError(), "avformat_open_input: ") ||
                    startsWith(demuxer.lastError(), "avformat_find_stream_info: "))
            << demuxer.lastError();
        EXPECT_FALSE(demuxer.isOpen());
        return;
    }

    // -1: read on from the open without a seek.
    for (const std::int64_t seekTo : {std::int64_t{-1}, 2 * kSecond, 0 * kSecond}) {
        if (seekTo >= 0 && !demuxer.seek(seekTo)) {
            EXPECT_TRUE(startsWith(demuxer.lastError(), "av_seek_frame: ")) << demuxer.lastError();
            continue;
        }
        const Totals totals = readToEnd(demuxer);
        EXPECT_LT(totals.packets, kMaxPackets);
        if (demuxer.lastRead() == ReadOutcome::Error) {
            EXPECT_TRUE(startsWith(demuxer.lastError(), "av_read_frame: ")) << demuxer.lastError();
        } else {
            EXPECT_EQ(demuxer.lastRead(), ReadOutcome::EndOfInput) << demuxer.lastError();
        }
    }
}

std::vector<DamageCase> damageCases()
{
    std::vector<DamageCase> cases;
    for (const MediaFormat format : fixtures::allMediaFormats()) {
        cases.push_back({format, fixtures::Damage::Truncated, 0});
        cases.push_back({format, fixtures::Damage::ZeroedHeader, 0});
        for (const std::uint32_t seed : {1u, 2u, 3u})
            cases.push_back({format, fixtures::Damage::RandomBursts, seed});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedInputTest, ::testing::ValuesIn(damageCases()), [](const auto &info) {
    return std::string(fixtures::mediaFormatLabel(info.param.format)) + "_" +
           fixtures::damageLabel(info.param.damage) + "_" + std::to_string(info.param.seed);
});

} // namespace
