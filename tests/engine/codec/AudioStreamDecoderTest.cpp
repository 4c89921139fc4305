#include "engine/codec/AudioStreamDecoder.h"
#include "engine/codec/Demuxer.h"
#include "engine/rt/RingFanout.h"
#include "engine/rt/SpscRing.h"
#include "tests/engine/codec/AudioTestSupport.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::MediaFormat;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

// A demuxed file and a stream decoder on its audio, with one big ring.
class StreamDecoderFixture : public ::testing::Test
{
protected:
    void openFile(const std::string &path, int rate = 48000, int channels = 2)
    {
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(m_demuxer.open(path)) << m_demuxer.lastError();
        ASSERT_TRUE(m_decoder.open(m_demuxer.formatContext(), m_demuxer.audioStream(), rate, channels))
            << m_decoder.lastError();
        m_ring = std::make_unique<rt::SpscRing>(channels, 1u << 20);
        m_fanout.reset({m_ring.get()});
    }

    // Feeds every packet, then finishes; everything lands in the ring.
    void decodeToEnd()
    {
        while (m_demuxer.readPacket(m_packet.get())) {
            if (m_packet->stream_index == m_decoder.streamIndex()) {
                ASSERT_TRUE(m_decoder.decode(m_packet.get(), m_fanout, UINT64_MAX)) << m_decoder.lastError();
            }
        }
        ASSERT_TRUE(m_demuxer.atEnd()) << m_demuxer.lastError();
        ASSERT_TRUE(m_decoder.finish(m_fanout, UINT64_MAX)) << m_decoder.lastError();
    }

    std::vector<float> readChannel0()
    {
        const std::uint64_t frames = m_ring->available();
        std::vector<std::vector<float>> planes(static_cast<std::size_t>(m_ring->channels), std::vector<float>(frames));
        std::vector<float *> pointers;
        for (auto &plane : planes)
            pointers.push_back(plane.data());
        m_ring->read(pointers.data(), frames);
        return planes[0];
    }

    codec::Demuxer m_demuxer;
    codec::AudioStreamDecoder m_decoder;
    std::unique_ptr<rt::SpscRing> m_ring;
    rt::RingFanout m_fanout;
    std::unique_ptr<AVPacket, PacketDeleter> m_packet{av_packet_alloc()};
};

std::vector<float> continuousChannel0(const std::string &path)
{
    return audiotest::decodeFile(path, 48000, 2).channels.at(0);
}

TEST_F(StreamDecoderFixture, FrameEndingAtTheDiscardPointIsDroppedWholeAndTheNextKeptWhole)
{
    const std::string path = audiotest::makeSweepFile(MediaFormat::Wav, 48000, 1000);
    const std::vector<float> reference = continuousChannel0(path);
    openFile(path);

    // The first packet's end, in samples of the 1/48000 time base of WAV.
    ASSERT_TRUE(m_demuxer.readPacket(m_packet.get()));
    const std::int64_t firstEnd = m_packet->duration;
    ASSERT_GT(firstEnd, 0);
    ASSERT_TRUE(m_demuxer.seek(0, m_decoder.streamIndex()));
    m_decoder.discardBefore(firstEnd * 1'000'000'000 / 48000);
    decodeToEnd();

    const std::vector<float> got = readChannel0();
    ASSERT_EQ(got.size(), reference.size() - static_cast<std::size_t>(firstEnd));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + firstEnd));
}

TEST_F(StreamDecoderFixture, SkipAndSilenceApplyToTheNextFramesWritten)
{
    const std::string path = audiotest::makeSweepFile(MediaFormat::Wav, 48000, 1000);
    const std::vector<float> reference = continuousChannel0(path);
    openFile(path);
    m_decoder.skipFrames = 5000; // more than one packet
    m_decoder.silenceFrames = 300;
    decodeToEnd();

    const std::vector<float> got = readChannel0();
    ASSERT_EQ(got.size(), reference.size() - 5000);
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_EQ(got[i], 0.0f) << i;
    EXPECT_TRUE(std::equal(got.begin() + 300, got.end(), reference.begin() + 5300));
    EXPECT_EQ(m_decoder.skipFrames, 0u);
    EXPECT_EQ(m_decoder.silenceFrames, 0u);
}

TEST_F(StreamDecoderFixture, SilenceCountsOnlyFramesTheRingsAccepted)
{
    openFile(audiotest::makeTone(MediaFormat::Wav, 48000, 1000));
    rt::SpscRing small(2, 256);
    rt::RingFanout fanout({&small});
    m_decoder.silenceFrames = 1000;
    ASSERT_TRUE(m_demuxer.readPacket(m_packet.get()));
    ASSERT_TRUE(m_decoder.decode(m_packet.get(), fanout, UINT64_MAX));
    EXPECT_EQ(small.available(), 256u);
    EXPECT_EQ(m_decoder.silenceFrames, 1000u - 256u);
}

TEST_F(StreamDecoderFixture, DropPendingCountsAgainstSkipThenSilence)
{
    openFile(audiotest::makeTone(MediaFormat::Wav, 48000, 1000));
    rt::RingFanout none;
    ASSERT_TRUE(m_demuxer.readPacket(m_packet.get()));
    ASSERT_TRUE(m_decoder.decode(m_packet.get(), none, UINT64_MAX)) << "a fan-out without rings is accepted";
    const std::uint64_t pending = m_decoder.pendingFrames();
    ASSERT_GT(pending, 100u);

    m_decoder.skipFrames = 100;
    m_decoder.silenceFrames = 1'000'000;
    m_decoder.dropPending();
    EXPECT_EQ(m_decoder.skipFrames, 0u);
    EXPECT_EQ(m_decoder.silenceFrames, 1'000'000u - (pending - 100));
    EXPECT_EQ(m_decoder.framesDropped(), pending);
    EXPECT_EQ(m_decoder.pendingFrames(), 0u);
}

TEST_F(StreamDecoderFixture, RingsOfAnotherChannelCountAreRefusedBeforeTheSend)
{
    openFile(audiotest::makeTone(MediaFormat::Wav, 48000, 1000));
    rt::SpscRing six(6, 4096);
    rt::RingFanout wrong({&six});
    ASSERT_TRUE(m_demuxer.readPacket(m_packet.get()));
    EXPECT_FALSE(m_decoder.decode(m_packet.get(), wrong, UINT64_MAX));
    EXPECT_EQ(m_decoder.lastError(), "audio rings do not share the decoder's output channel count");
    EXPECT_EQ(m_decoder.pendingFrames(), 0u);
    // The packet was never sent: it still decodes into the right rings.
    EXPECT_TRUE(m_decoder.decode(m_packet.get(), m_fanout, UINT64_MAX));
    EXPECT_GT(m_ring->available(), 0u);
}

TEST_F(StreamDecoderFixture, SecondFinishDeliversNothingMore)
{
    openFile(audiotest::makeTone(MediaFormat::Wav, 44100, 1000));
    decodeToEnd();
    const std::uint64_t written = m_decoder.framesWritten();
    EXPECT_NEAR(static_cast<double>(written), 48000.0, 1.0) << "the resampler's tail was delivered";
    ASSERT_TRUE(m_decoder.finish(m_fanout, UINT64_MAX));
    EXPECT_EQ(m_decoder.framesWritten(), written);
}

TEST_F(StreamDecoderFixture, OpenRefusesWhatItCannotDecode)
{
    const std::string path = audiotest::makeTone(MediaFormat::Wav, 48000, 1000);
    ASSERT_TRUE(m_demuxer.open(path));
    AVFormatContext *context = m_demuxer.formatContext();
    codec::StreamInfo audio = m_demuxer.audioStream();
    codec::StreamInfo notAudio = audio;
    notAudio.kind = codec::StreamKind::Video;
    codec::StreamInfo outOfRange = audio;
    outOfRange.index = 7;

    const struct
    {
        AVFormatContext *context;
        codec::StreamInfo stream;
        int rate;
        int channels;
        const char *error;
    } cases[] = {
        {nullptr, audio, 48000, 2, "no format context"},
        {context, notAudio, 48000, 2, "stream is not audio"},
        {context, codec::StreamInfo{}, 48000, 2, "stream is not audio"},
        {context, audio, 0, 2, "invalid output format"},
        {context, audio, 48000, 0, "invalid output format"},
        {context, outOfRange, 48000, 2, "stream index out of range"},
    };
    for (const auto &c : cases) {
        codec::AudioStreamDecoder decoder;
        EXPECT_FALSE(decoder.open(c.context, c.stream, c.rate, c.channels));
        EXPECT_EQ(decoder.lastError(), c.error);
        EXPECT_FALSE(decoder.isOpen());
    }
}

// The back-off must cover each codec's warm-up after a flush, also where
// the decoder reports no delay of its own.
TEST(AudioStreamDecoderBackoff, CoversEachCodecsWarmUp)
{
    const struct
    {
        MediaFormat format;
        std::int64_t atLeastNs;
    } cases[] = {
        {MediaFormat::Wav, 0},
        {MediaFormat::Flac, 0},
        {MediaFormat::Mp3, 2 * 1152 * 1'000'000'000LL / 48000},
        {MediaFormat::AacMp4, 2 * 1024 * 1'000'000'000LL / 48000},
        {MediaFormat::OpusOgg, 80'000'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(fixtures::mediaFormatLabel(c.format));
        codec::Demuxer demuxer;
        ASSERT_TRUE(demuxer.open(audiotest::makeTone(c.format, 48000, 1000)));
        codec::AudioStreamDecoder decoder;
        EXPECT_EQ(decoder.seekBackoffNs(), 0) << "closed";
        ASSERT_TRUE(decoder.open(demuxer.formatContext(), demuxer.audioStream(), 48000, 2));
        EXPECT_GE(decoder.seekBackoffNs(), c.atLeastNs);
        if (c.atLeastNs == 0) {
            EXPECT_EQ(decoder.seekBackoffNs(), 0);
        }
    }
}

} // namespace
