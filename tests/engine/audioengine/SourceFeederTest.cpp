#include "engine/audioengine/PlayheadMap.h"
#include "engine/audioengine/SourceFeeder.h"
#include "engine/rt/SpscRing.h"
#include "tests/engine/codec/AudioTestSupport.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using audioengine::PlayheadMap;
using audioengine::SourceFeeder;
using audioengine::SourceFeederConfig;
using fixtures::MediaFormat;
using timeline::CuePoint;

constexpr std::int32_t kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;
// The sweep fixture: 5 s at 48 kHz.
constexpr std::int64_t kFixtureFrames = 5 * kRate;

// What the mixer would have read from the tap, in order.
struct Heard
{
    std::vector<float> left;
    std::vector<float> right;

    std::int64_t frames() const { return static_cast<std::int64_t>(left.size()); }
};

void drainInto(rt::SpscRing &ring, Heard &heard, std::uint64_t most = UINT64_MAX)
{
    const std::uint64_t n = std::min(ring.available(), most);
    const std::size_t at = heard.left.size();
    heard.left.resize(at + n);
    heard.right.resize(at + n);
    float *planes[] = {heard.left.data() + at, heard.right.data() + at};
    ring.read(planes, n);
}

struct Listening
{
    bool pumpFailed = false;
    bool ended = false;
};

// Pumps as a decode worker would and empties the ring after every pump, as
// a mixer that keeps up would, until the feeder has finished and its ring is
// empty, a pump fails, or `untilFrames` frames were heard.
Listening pumpAndListen(SourceFeeder &feeder, rt::SpscRing &ring, Heard &heard,
                  std::int64_t untilFrames = INT64_MAX, std::uint64_t readPerPump = UINT64_MAX)
{
    Listening run;
    for (int i = 0; i < 1'000'000; ++i) {
        if (!feeder.pump()) {
            run.pumpFailed = true;
            drainInto(ring, heard);
            return run;
        }
        drainInto(ring, heard, readPerPump);
        if (feeder.isFinished() && ring.available() == 0) {
            run.ended = true;
            return run;
        }
        if (heard.frames() >= untilFrames)
            return run;
    }
    return run;
}

// Largest sample difference between `heard` from frame `at` and the
// reference from frame `from`, over `frames` frames of both channels.
double differenceFrom(const Heard &heard, std::int64_t at, const audiotest::Decoded &reference, std::int64_t from,
                      std::int64_t frames)
{
    double worst = 0.0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto h = static_cast<std::size_t>(at + i);
        const auto r = static_cast<std::size_t>(from + i);
        worst = std::max(worst, static_cast<double>(std::fabs(heard.left[h] - reference.channels[0][r])));
        worst = std::max(worst, static_cast<double>(std::fabs(heard.right[h] - reference.channels[1][r])));
    }
    return worst;
}

// Largest step between neighbouring samples of the left channel around
// frame `at` (from 8 frames before to 8 after).
double largestStepAround(const std::vector<float> &samples, std::int64_t at)
{
    double worst = 0.0;
    for (std::int64_t i = std::max<std::int64_t>(1, at - 8); i <= at + 8 && i < static_cast<std::int64_t>(samples.size());
         ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(samples[static_cast<std::size_t>(i)]
                                                              - samples[static_cast<std::size_t>(i - 1)])));
    return worst;
}

struct FormatCase
{
    MediaFormat format;
    // Largest difference from a continuous decode allowed for audio decoded
    // after a seek: 0 for PCM; the MP3 decoder is primed by the decoder's
    // seek back-off and stays well inside 1e-4.
    double tolerance;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << fixtures::mediaFormatLabel(c.format);
}

const FormatCase kFormats[] = {{MediaFormat::Wav, 0.0}, {MediaFormat::Mp3, 1e-4}};

std::string formatName(const ::testing::TestParamInfo<FormatCase> &info)
{
    return fixtures::mediaFormatLabel(info.param.format);
}

// A feeder with its ring and map, as one tap binding of the engine holds them.
struct Binding
{
    explicit Binding(std::int64_t durationNs = 5 * kSecond)
        : ring(2, audioengine::ringDepthFrames(durationNs, kRate))
    {
    }

    rt::SpscRing ring;
    PlayheadMap map{kRate};
    SourceFeeder feeder;
    Heard heard;
};

class SourceFeederMedia : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        std::string error;
        path = audiotest::makeSweepFile(GetParam().format, kRate, 5000, &error);
        ASSERT_FALSE(path.empty()) << error;
        reference = audiotest::decodeFile(path, kRate, 2);
        ASSERT_TRUE(reference.ok) << reference.error;
        ASSERT_EQ(static_cast<std::int64_t>(reference.frames()), kFixtureFrames);
    }

    SourceFeederConfig config() const
    {
        SourceFeederConfig c;
        c.path = path;
        return c;
    }

    std::string path;
    audiotest::Decoded reference;
};

// --- Playable range: cue-in, cue-out and known durations decide what plays.

struct RangeCase
{
    const char *name;
    std::int64_t durationNs;
    std::vector<CuePoint> cues;
    std::int64_t firstFrame;
    std::int64_t frames;
};

TEST_P(SourceFeederMedia, PlaysThePlayableRangeAndFinishes)
{
    const RangeCase cases[] = {
        {"whole file", 0, {}, 0, kFixtureFrames},
        {"cue-out at 1.5 s", 0, {{CuePoint::kCueOut, 1500 * kMs}}, 0, 72000},
        {"cue-in 1 s to cue-out 2 s", 0, {{CuePoint::kCueIn, kSecond}, {CuePoint::kCueOut, 2 * kSecond}}, 48000,
         48000},
        // A file shorter than its known duration ends with the file.
        {"known duration past the end", 10 * kSecond, {}, 0, kFixtureFrames},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Binding b;
        SourceFeederConfig cfg = config();
        cfg.durationNs = c.durationNs;
        cfg.cues = c.cues;
        ASSERT_TRUE(b.feeder.open(cfg, &b.ring, &b.map)) << b.feeder.lastError();
        EXPECT_FALSE(b.feeder.usesTempoPath());

        const Listening run = pumpAndListen(b.feeder, b.ring, b.heard);
        ASSERT_TRUE(run.ended);
        ASSERT_EQ(b.heard.frames(), c.frames);
        EXPECT_EQ(b.feeder.framesWritten(), c.frames);
        EXPECT_LE(differenceFrom(b.heard, 0, reference, c.firstFrame, c.frames), GetParam().tolerance);

        const audioengine::PlayheadSample start = b.map.resolve(0);
        ASSERT_TRUE(start.valid);
        EXPECT_EQ(start.positionNs, c.firstFrame * kSecond / kRate);
        // A finished feeder stays quiet.
        EXPECT_TRUE(b.feeder.pump());
        EXPECT_EQ(b.ring.available(), 0u);
    }
}

// --- Loops: three passes of 1 s to 2 s with no seam at the loop points.

TEST_P(SourceFeederMedia, LoopSectionPlaysItsPassesWithoutASeam)
{
    Binding b;
    SourceFeederConfig cfg = config();
    cfg.cues = {{CuePoint::kLoopStart, kSecond}, {CuePoint::kLoopEnd, 2 * kSecond}};
    cfg.loopCount = 3;
    ASSERT_TRUE(b.feeder.open(cfg, &b.ring, &b.map)) << b.feeder.lastError();

    const Listening run = pumpAndListen(b.feeder, b.ring, b.heard);
    ASSERT_TRUE(run.ended);
    // 0-2 s, two more passes of 1-2 s, then 2-5 s.
    ASSERT_EQ(b.heard.frames(), kFixtureFrames + 2 * 48000);
    const double tolerance = GetParam().tolerance;
    EXPECT_LE(differenceFrom(b.heard, 0, reference, 0, 96000), tolerance);
    EXPECT_LE(differenceFrom(b.heard, 96000, reference, 48000, 48000), tolerance);
    EXPECT_LE(differenceFrom(b.heard, 144000, reference, 48000, 48000), tolerance);
    EXPECT_LE(differenceFrom(b.heard, 192000, reference, 96000, 144000), tolerance);

    // The seams are no rougher than the signal is anywhere near the loop
    // start, so nothing clicks.
    const double ownStep = std::max(largestStepAround(reference.channels[0], 48000),
                                    largestStepAround(reference.channels[0], 96000));
    for (const std::int64_t seam : {96000, 144000})
        EXPECT_LE(largestStepAround(b.heard.left, seam), ownStep + tolerance) << seam;

    // The playhead follows the passes as the frames are consumed.
    const struct
    {
        std::int64_t frame;
        std::int64_t positionNs;
        std::int32_t section;
        std::int32_t pass;
    } steps[] = {
        {47000, 47000 * kSecond / kRate, 0, 0},
        {50000, 50000 * kSecond / kRate, 1, 0},
        {96010, kSecond + 10 * kSecond / kRate, 1, 1},
        {144010, kSecond + 10 * kSecond / kRate, 1, 2},
        {192010, 2 * kSecond + 10 * kSecond / kRate, 2, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.frame);
        const audioengine::PlayheadSample sample = b.map.resolve(step.frame);
        ASSERT_TRUE(sample.valid);
        EXPECT_NEAR(static_cast<double>(sample.positionNs), static_cast<double>(step.positionNs), 1.0);
        EXPECT_EQ(sample.section, step.section);
        EXPECT_EQ(sample.pass, step.pass);
    }
    EXPECT_EQ(b.map.droppedRecords(), 0);
}

// With a loop count of 1 the loop repeats until the source is let go.
TEST_P(SourceFeederMedia, EndlessLoopRunsUntilToldToContinue)
{
    Binding b;
    SourceFeederConfig cfg = config();
    cfg.cues = {{CuePoint::kLoopStart, kSecond}, {CuePoint::kLoopEnd, 2 * kSecond}};
    cfg.loopCount = 1;
    ASSERT_TRUE(b.feeder.open(cfg, &b.ring, &b.map)) << b.feeder.lastError();

    // Two seconds, then five passes of the loop and a bit.
    pumpAndListen(b.feeder, b.ring, b.heard, 96000 + 5 * 48000 + 1000);
    ASSERT_FALSE(b.feeder.isFinished());
    ASSERT_TRUE(b.feeder.continueToNextSection()) << b.feeder.lastError();
    const std::int64_t jump = b.feeder.framesWritten();
    ASSERT_EQ(jump, b.heard.frames());

    const Listening run = pumpAndListen(b.feeder, b.ring, b.heard);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(b.heard.frames(), jump + 144000);
    const double tolerance = GetParam().tolerance;
    EXPECT_LE(differenceFrom(b.heard, 0, reference, 0, 96000), tolerance);
    for (std::int64_t pass = 96000; pass < jump; pass += 48000)
        EXPECT_LE(differenceFrom(b.heard, pass, reference, 48000, std::min<std::int64_t>(48000, jump - pass)),
                  tolerance)
            << pass;
    EXPECT_LE(differenceFrom(b.heard, jump, reference, 96000, 144000), tolerance);

    EXPECT_EQ(b.map.resolve(jump - 1).pass, (jump - 1 - 48000) / 48000);
    EXPECT_GE((jump - 1 - 48000) / 48000, 5);
    const audioengine::PlayheadSample after = b.map.resolve(jump);
    EXPECT_EQ(after.positionNs, 2 * kSecond);
    EXPECT_EQ(after.section, 2);
    EXPECT_EQ(after.pass, 0);

    // Nothing is left to continue to.
    EXPECT_FALSE(b.feeder.continueToNextSection());
}

// --- Seeking restarts the ring, the playhead and the decoder.

TEST_P(SourceFeederMedia, SeekRestartsAtThePosition)
{
    Binding b;
    ASSERT_TRUE(b.feeder.open(config(), &b.ring, &b.map)) << b.feeder.lastError();
    ASSERT_TRUE(b.feeder.pump());
    EXPECT_GE(b.ring.available(), b.ring.capacity - b.ring.capacity / 8);

    const struct
    {
        std::int64_t targetNs;
        std::int64_t firstFrame;
    } seeks[] = {{2500 * kMs, 120000}, {-5, 0}, {4 * kSecond, 192000}};
    for (const auto &s : seeks) {
        SCOPED_TRACE(s.targetNs);
        ASSERT_TRUE(b.feeder.seek(s.targetNs)) << b.feeder.lastError();
        EXPECT_EQ(b.ring.available(), 0u);
        EXPECT_EQ(b.feeder.framesWritten(), 0);
        const audioengine::PlayheadSample start = b.map.resolve(0);
        ASSERT_TRUE(start.valid);
        EXPECT_EQ(start.positionNs, s.firstFrame * kSecond / kRate);

        b.heard = Heard{};
        const Listening run = pumpAndListen(b.feeder, b.ring, b.heard, 24000);
        ASSERT_FALSE(run.pumpFailed) << b.feeder.lastError();
        const std::int64_t compared = std::min<std::int64_t>(b.heard.frames(), kFixtureFrames - s.firstFrame);
        ASSERT_GE(compared, 24000);
        EXPECT_LE(differenceFrom(b.heard, 0, reference, s.firstFrame, compared), GetParam().tolerance);
    }

    // A feeder that played out plays again after a seek.
    Heard rest;
    ASSERT_TRUE(pumpAndListen(b.feeder, b.ring, rest).ended);
    ASSERT_TRUE(b.feeder.seek(kSecond));
    EXPECT_FALSE(b.feeder.isFinished());
    b.heard = Heard{};
    ASSERT_TRUE(pumpAndListen(b.feeder, b.ring, b.heard).ended);
    EXPECT_EQ(b.heard.frames(), kFixtureFrames - 48000);
}

INSTANTIATE_TEST_SUITE_P(Formats, SourceFeederMedia, ::testing::ValuesIn(kFormats), formatName);

// --- Tempo: the shifter path and its tail.

TEST(SourceFeeder, TempoPathWritesFewerFramesAndFinishesAfterTheTail)
{
    const std::string path = audiotest::makeSweepFile(MediaFormat::Wav, kRate, 5000);
    ASSERT_FALSE(path.empty());
    const struct
    {
        std::int32_t tempo;
        std::int32_t applied;
        bool tempoPath;
    } tempos[] = {{100, 100, false}, {150, 150, true}, {200, 200, true}, {75, 75, true}, {30, 50, true}};
    // A mixer that keeps up, and one that reads less than a pump writes, so
    // the end of the file also meets a full ring.
    const std::uint64_t readers[] = {UINT64_MAX, 777};
    for (const auto &c : tempos) {
        for (const std::uint64_t readPerPump : readers) {
            SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << ", read per pump " << readPerPump);
            Binding b;
            SourceFeederConfig cfg;
            cfg.path = path;
            cfg.tempoPercent = c.tempo;
            ASSERT_TRUE(b.feeder.open(cfg, &b.ring, &b.map)) << b.feeder.lastError();
            EXPECT_EQ(b.feeder.usesTempoPath(), c.tempoPath);
            EXPECT_EQ(b.feeder.tempoPercent(), c.applied);
            EXPECT_EQ(b.map.resolve(0).tempoPercent, c.applied);

            const Listening run = pumpAndListen(b.feeder, b.ring, b.heard, INT64_MAX, readPerPump);
            ASSERT_TRUE(run.ended);
            EXPECT_FALSE(b.feeder.isDraining());
            // The whole file comes out, the shifter's tail included: its
            // length scaled by the tempo, within a few milliseconds.
            const double expected = static_cast<double>(kFixtureFrames) * 100.0 / c.applied;
            EXPECT_NEAR(static_cast<double>(b.heard.frames()), expected, 0.005 * kRate);
            EXPECT_EQ(b.feeder.framesWritten(), b.heard.frames());
        }
    }
}

TEST(SourceFeeder, BeginFinishingStopsAtOnceOrAfterTheShifterTail)
{
    const std::string path = audiotest::makeSweepFile(MediaFormat::Wav, kRate, 5000);
    ASSERT_FALSE(path.empty());
    for (const std::int32_t tempo : {100, 150}) {
        SCOPED_TRACE(tempo);
        Binding b;
        SourceFeederConfig cfg;
        cfg.path = path;
        cfg.tempoPercent = tempo;
        ASSERT_TRUE(b.feeder.open(cfg, &b.ring, &b.map));
        pumpAndListen(b.feeder, b.ring, b.heard, 24000);
        const std::int64_t before = b.heard.frames();

        b.feeder.beginFinishing();
        EXPECT_EQ(b.feeder.isFinished(), tempo == 100);
        EXPECT_EQ(b.feeder.isDraining(), tempo != 100);
        ASSERT_TRUE(pumpAndListen(b.feeder, b.ring, b.heard).ended);
        if (tempo == 100)
            EXPECT_EQ(b.heard.frames(), before);
        else
            EXPECT_GT(b.heard.frames(), before);
        EXPECT_LT(b.heard.frames(), before + 8192);
    }
}

// --- Loops shorter than a frame, opening errors and decode failures.

TEST(SourceFeeder, LoopShorterThanOneFrameIsNeverLooped)
{
    const std::string path = audiotest::makeSweepFile(MediaFormat::Wav, kRate, 5000);
    ASSERT_FALSE(path.empty());
    Binding b;
    SourceFeederConfig cfg;
    cfg.path = path;
    cfg.cues = {{CuePoint::kLoopStart, kSecond}, {CuePoint::kLoopEnd, kSecond + 10}};
    cfg.loopCount = 0;
    ASSERT_TRUE(b.feeder.open(cfg, &b.ring, &b.map));
    ASSERT_TRUE(pumpAndListen(b.feeder, b.ring, b.heard).ended);
    EXPECT_NEAR(static_cast<double>(b.heard.frames()), static_cast<double>(kFixtureFrames), 1.0);
    for (std::int64_t frame = 0; frame < b.heard.frames(); frame += 1000)
        ASSERT_EQ(b.map.resolve(frame).pass, 0) << frame;
}

TEST(SourceFeeder, OpenRefusesMismatchesAndMissingFilesAndWritesNothing)
{
    const std::string wav = audiotest::makeSweepFile(MediaFormat::Wav, kRate, 5000);
    ASSERT_FALSE(wav.empty());
    rt::SpscRing stereo(2, 16384);
    rt::SpscRing mono(1, 16384);
    PlayheadMap map48(kRate);
    PlayheadMap map44(44100);

    SourceFeederConfig good;
    good.path = wav;
    SourceFeederConfig noRate = good;
    noRate.sampleRate = 0;
    SourceFeederConfig missing = good;
    missing.path = wav + ".missing.wav";

    const struct
    {
        const char *name;
        SourceFeederConfig config;
        rt::SpscRing *ring;
        PlayheadMap *map;
        std::string error;
    } cases[] = {
        {"no rate", noRate, &stereo, &map48, "invalid source config"},
        {"no ring", good, nullptr, &map48, "invalid source config"},
        {"no map", good, &stereo, nullptr, "invalid source config"},
        {"mono ring", good, &mono, &map48, "tap ring channel count does not match the source config"},
        {"44.1 kHz map", good, &stereo, &map44, "playhead map sample rate does not match the source config"},
        {"missing file", missing, &stereo, &map48, "avformat_open_input: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SourceFeeder feeder;
        EXPECT_FALSE(feeder.open(c.config, c.ring, c.map));
        EXPECT_EQ(feeder.lastError().rfind(c.error, 0), 0u) << feeder.lastError();
        EXPECT_FALSE(feeder.isOpen());
        EXPECT_TRUE(feeder.pump());
        EXPECT_EQ(stereo.available(), 0u);
        EXPECT_EQ(mono.available(), 0u);
    }

    SourceFeeder closed;
    EXPECT_FALSE(closed.seek(0));
    EXPECT_EQ(closed.lastError(), "seek before open");
    EXPECT_FALSE(closed.continueToNextSection());
    EXPECT_EQ(closed.lastError(), "continue before open");
}

// A WAV whose last packet holds half a frame: the PCM decoder refuses it
// after a second of good audio.
std::string writeWavWithBrokenTail(const std::string &path)
{
    const std::uint32_t frames = kRate;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(8000.0 * std::sin(i * 0.05));
    const std::uint32_t dataBytes = frames * 4 + 2;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    out.write("\x01\x02", 2);
    return out ? path : std::string();
}

// AAC in MP4 whose packets are garbage from the end of its first second on,
// behind an intact header and index.
std::string writeGarbageAfterASecond(const fixtures::TempFolder &folder)
{
    const std::string clean = audiotest::makeSweepFile(MediaFormat::AacMp4, kRate, 5000);
    const std::string path = folder.file("garbage.mp4");
    std::ifstream in(clean, std::ios::binary);
    std::ofstream out(path, std::ios::binary);
    out << in.rdbuf();
    out.close();
    fixtures::DamagePlace place = fixtures::packetPlace(clean);
    place.first += (place.last - place.first) / 5;
    return fixtures::garble(path, 3, place) ? path : std::string();
}

// A damaged packet is stepped over and the source plays to its end; only
// damage that does not end fails the pump, once, and finishes the source.
TEST(SourceFeeder, DamageIsSteppedOverAndOnlyEndlessDamageFailsThePumpOnce)
{
    fixtures::TempFolder folder;
    const std::string brokenTail = writeWavWithBrokenTail(folder.file("broken-tail.wav"));
    const std::string garbage = writeGarbageAfterASecond(folder);
    ASSERT_FALSE(brokenTail.empty());
    ASSERT_FALSE(garbage.empty());

    const struct
    {
        const char *name;
        std::string path;
        bool fails;
        std::int64_t heardAtLeast;
    } cases[] = {
        {"a refused last packet", brokenTail, false, kRate},
        {"garbage after a good second", garbage, true, kRate},
    };
    for (const auto &c : cases) {
        for (const std::int32_t tempo : {100, 150}) {
            SCOPED_TRACE(std::string(c.name) + ", tempo " + std::to_string(tempo));
            Binding b;
            SourceFeederConfig cfg;
            cfg.path = c.path;
            cfg.tempoPercent = tempo;
            ASSERT_TRUE(b.feeder.open(cfg, &b.ring, &b.map)) << b.feeder.lastError();
            const Listening run = pumpAndListen(b.feeder, b.ring, b.heard);
            EXPECT_TRUE(b.feeder.isFinished());
            EXPECT_EQ(run.pumpFailed, c.fails) << b.feeder.lastError();
            EXPECT_EQ(run.ended, !c.fails);
            EXPECT_EQ(b.feeder.lastError().empty(), !c.fails) << b.feeder.lastError();
            // The good second came through (at tempo 150, two thirds as many
            // frames).
            EXPECT_GE(b.heard.frames() * tempo / 100, c.heardAtLeast * 99 / 100);

            // The pool pumps a failed job again: it stays quiet and succeeds.
            EXPECT_TRUE(b.feeder.pump());
            EXPECT_EQ(b.ring.available(), 0u);
        }
    }
}

TEST(SourceFeeder, RingDepthFollowsTheKnownDuration)
{
    const struct
    {
        std::int64_t durationNs;
        std::int32_t rate;
        std::uint64_t frames;
    } cases[] = {
        {0, 48000, 131072},
        {59'999'999'999, 48000, 16384},
        {60'000'000'000, 48000, 131072},
        {1, 0, 16384},
        {-1, 48000, 131072},
        {30 * kSecond, 44100, 16384},
        {0, 44100, 131072},
        {30 * kSecond, 96000, 32768},
    };
    for (const auto &c : cases)
        EXPECT_EQ(audioengine::ringDepthFrames(c.durationNs, c.rate), c.frames) << c.durationNs << " " << c.rate;
}

TEST(SourceFeeder, FrameAndTimeConversionsAtTheFeederRate)
{
    SourceFeeder feeder;
    EXPECT_EQ(feeder.framesToNs(48000), kSecond);
    EXPECT_EQ(feeder.framesToNs(0), 0);
    EXPECT_EQ(feeder.framesToNs(-5), 0);
    EXPECT_EQ(feeder.nsToFrames(kSecond), 48000);
    EXPECT_EQ(feeder.nsToFrames(-5), 0);
    // A day of frames converts without overflow.
    EXPECT_EQ(feeder.nsToFrames(86'400 * kSecond + 20'834), 86'400LL * 48000 + 1);
    EXPECT_EQ(feeder.framesToNs(86'400LL * 48000 + 1), 86'400 * kSecond + 20'833);
}

} // namespace
