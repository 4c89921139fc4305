#include "tests/engine/audioengine/SourcesTestSupport.h"

#include "engine/codec/AudioDecoder.h"
#include "engine/codec/Demuxer.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace sourcestest;

namespace {

constexpr std::int64_t kAacFrame = 1024;
constexpr std::int64_t kAacFrameNs = kAacFrame * 1'000'000'000 / kRate;

// A copy of `clean` whose audio packets `first` to `first + count - 1` (all
// from `first` on for a negative count) are pseudo-random bytes, the
// container's index and every other packet intact.
std::string garblePackets(const std::string &clean, const std::string &copy, int first, int count)
{
    struct Span
    {
        std::int64_t pos;
        int size;
    };
    std::vector<Span> spans;
    {
        codec::Demuxer demuxer;
        if (!demuxer.open(clean))
            return std::string();
        AVPacket *packet = av_packet_alloc();
        for (int index = 0; demuxer.readPacket(packet);) {
            if (packet->stream_index != demuxer.audioStream().index)
                continue;
            if (index >= first && (count < 0 || index < first + count) && packet->pos >= 0)
                spans.push_back({packet->pos, packet->size});
            ++index;
        }
        av_packet_free(&packet);
    }
    if (spans.empty() || (count >= 0 && spans.size() != static_cast<std::size_t>(count)))
        return std::string();

    std::ifstream in(clean, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::mt19937 garbage(9);
    for (const Span &span : spans)
        for (int i = 0; i < span.size; ++i)
            bytes[static_cast<std::size_t>(span.pos + i)] = static_cast<char>(garbage() & 0xffu);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? copy : std::string();
}

// One second of the sweep in AAC and a copy with two packets at 0.1 s that
// the codec refuses; five seconds whose packets are garbage from 0.2 s on.
class EngineDamagedMediaTest : public SourcesFixture
{
protected:
    void SetUp() override
    {
        SourcesFixture::SetUp();
        clean = audiotest::makeSweepFile(fixtures::MediaFormat::AacMp4, kRate, 1000);
        ASSERT_FALSE(clean.empty());
        damaged = garblePackets(clean, m_folder.file("damaged.mp4"), 5, 2);
        ASSERT_FALSE(damaged.empty());
        const std::string longer = audiotest::makeSweepFile(fixtures::MediaFormat::AacMp4, kRate, 5000);
        ASSERT_FALSE(longer.empty());
        garbage = garblePackets(longer, m_folder.file("garbage.mp4"), 10, -1);
        ASSERT_FALSE(garbage.empty());

        // The fixture is only worth its name when the codec refuses those packets.
        codec::AudioDecoder decoder;
        ASSERT_TRUE(decoder.open(damaged, kRate, 2)) << decoder.lastError();
        ASSERT_TRUE(audiotest::drain(decoder, 2).exhausted);
        ASSERT_GE(decoder.skippedPackets(), 1u);
    }

    struct Outcome
    {
        int finished = 0;
        int failed = 0;
        std::string failure;
        std::int64_t endNs = -1; // where the last presented span ended in the media
    };

    // Plays `path` from its start until it finished or failed.
    Outcome playOut(const std::string &path)
    {
        Outcome outcome;
        const std::uint32_t handle = engine().loadSource(request(path));
        EXPECT_NE(handle, audioengine::kInvalidSource);
        engine().play(handle, 0.0);
        settle();
        for (int block = 0; block < 400 && outcome.finished + outcome.failed == 0; ++block) {
            pump(1, {handle});
            settle();
            for (const auto &event : drainEvents(engine())) {
                if (event.source != handle)
                    continue;
                if (event.kind == audioengine::EngineEvent::Kind::SourceFinished)
                    ++outcome.finished;
                if (event.kind == audioengine::EngineEvent::Kind::DecodeFailed) {
                    ++outcome.failed;
                    outcome.failure = std::string(event.textView());
                }
            }
            for (const auto &span : drainSpans(engine()))
                if (span.source == handle)
                    outcome.endNs = span.span.sourceEndNs;
        }
        engine().unloadSource(handle);
        settle();
        return outcome;
    }

    std::string clean;
    std::string damaged;
    std::string garbage;

private:
    fixtures::TempFolder m_folder;
};

// The damaged file reaches its end like the clean one, within one packet;
// damage that does not end still fails the source with the decoder's text.
TEST_F(EngineDamagedMediaTest, ADamagedFilePlaysToItsEndAndOnlyEndlessDamageFails)
{
    const Outcome cleanRun = playOut(clean);
    ASSERT_EQ(cleanRun.finished, 1);
    ASSERT_GT(cleanRun.endNs, 0);

    const Outcome damagedRun = playOut(damaged);
    EXPECT_EQ(damagedRun.finished, 1);
    EXPECT_EQ(damagedRun.failed, 0) << damagedRun.failure;
    EXPECT_NEAR(static_cast<double>(damagedRun.endNs), static_cast<double>(cleanRun.endNs),
                static_cast<double>(kAacFrameNs));

    const Outcome garbageRun = playOut(garbage);
    EXPECT_EQ(garbageRun.failed, 1);
    EXPECT_EQ(garbageRun.finished, 0);
    EXPECT_TRUE(garbageRun.failure == "audio decoder refused a packet" || garbageRun.failure == "audio decode failed")
        << garbageRun.failure;
}

// Silence of the refused packets' length keeps what follows in place: a loop
// section after the damage plays its passes at the frames the clean file
// gives them.
TEST_F(EngineDamagedMediaTest, ALoopAfterTheDamageLoopsAtTheRightFrame)
{
    const audiotest::Decoded whole = audiotest::decodeFile(clean, kRate, 2);
    const audiotest::Decoded fromLoop = audiotest::decodeFile(clean, kRate, 2, 400'000'000);
    ASSERT_TRUE(whole.ok && fromLoop.ok);

    audioengine::SourceLoadRequest r = request(damaged);
    r.cues = {{timeline::CuePoint::kLoopStart, 400'000'000}, {timeline::CuePoint::kLoopEnd, 600'000'000}};
    r.playCount = 3;
    const std::uint32_t handle = engine().loadSource(r);
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine().play(handle, 0.0);
    settle();
    const auto start = static_cast<std::size_t>(capturedFrames());
    pump(290, {handle});

    // AAC after a gap and after a seek matches a continuous decode within its
    // noise; a frame off on this sweep differs by far more.
    const double tolerance = 5e-3;
    const std::size_t loopStart = 19200;
    const std::size_t loop = 9600;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto out = channel(c);
        const auto &first = whole.channels[static_cast<std::size_t>(c)];
        const auto &again = fromLoop.channels[static_cast<std::size_t>(c)];
        // From well after the damage to the loop end, the first pass is the clean file.
        EXPECT_LT(maxDiff(out, start + 14400, first, 14400, loopStart + loop - 14400), tolerance) << "first pass";
        EXPECT_LT(maxDiff(out, start + loopStart + loop, again, 0, loop), tolerance) << "second pass";
        EXPECT_LT(maxDiff(out, start + loopStart + 2 * loop, again, 0, loop), tolerance) << "third pass";
    }
}

} // namespace
