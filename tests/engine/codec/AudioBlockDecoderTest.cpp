#include "engine/codec/AudioBlockDecoder.h"
#include "engine/codec/Demuxer.h"
#include "tests/engine/codec/AudioTestSupport.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

struct Seen
{
    std::int32_t channels;
    std::int32_t frames;
    std::int32_t sampleRate;
    std::int64_t pts;
};

// Decodes every packet of the file's audio (then drains) and records the blocks.
std::vector<Seen> decodeBlocks(const std::string &path, std::string *error)
{
    codec::Demuxer demuxer;
    if (!demuxer.open(path)) {
        *error = demuxer.lastError();
        return {};
    }
    codec::AudioBlockDecoder decoder;
    if (!decoder.open(demuxer.formatContext(), demuxer.audioStream())) {
        *error = decoder.lastError();
        return {};
    }
    std::vector<Seen> seen;
    const codec::AudioBlockDecoder::Callback record = [&seen](const codec::AudioBlockDecoder::Block &block) {
        seen.push_back({block.channels, block.frames, block.sampleRate, block.pts});
    };
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    while (demuxer.readPacket(packet.get())) {
        if (packet->stream_index == demuxer.audioStream().index && !decoder.decode(packet.get(), record)) {
            *error = decoder.lastError();
            return seen;
        }
    }
    if (!decoder.decode(nullptr, record))
        *error = decoder.lastError();
    return seen;
}

TEST(AudioBlockDecoder, FollowsAStreamFromMonoToStereoAtItsOwnRate)
{
    fixtures::TempFolder folder;
    std::string error;
    const std::string mono = folder.file("mono.mp3");
    const std::string stereo = folder.file("stereo.mp3");
    for (const auto &[path, channels] : {std::pair{mono, "1"}, std::pair{stereo, "2"}}) {
        ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac",
                                         channels, "-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0", path},
                                        &error))
            << error;
    }
    // One stream whose frames turn from mono to stereo half-way.
    const std::string joined = folder.file("joined.mp3");
    {
        std::ofstream out(joined, std::ios::binary);
        for (const std::string &part : {mono, stereo}) {
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
        }
    }

    const std::vector<Seen> seen = decodeBlocks(joined, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().channels, 1);
    EXPECT_EQ(seen.back().channels, 2);
    std::int64_t frames = 0;
    bool sawStereo = false;
    for (const Seen &block : seen) {
        EXPECT_EQ(block.sampleRate, 44100);
        EXPECT_NE(block.pts, AV_NOPTS_VALUE);
        sawStereo = sawStereo || block.channels == 2;
        if (sawStereo) {
            EXPECT_EQ(block.channels, 2) << "went back to mono";
        }
        frames += block.frames;
    }
    // Two seconds at the stream's own rate, give or take the encoder's
    // delay and padding of each half.
    EXPECT_NEAR(static_cast<double>(frames), 88200.0, 2 * 2 * 1152.0);
}

TEST(AudioBlockDecoder, RefusesWhatItCannotOpenOrDecode)
{
    codec::AudioBlockDecoder decoder;
    EXPECT_FALSE(decoder.open(nullptr, codec::StreamInfo{}));
    EXPECT_EQ(decoder.lastError(), "no audio stream");

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    EXPECT_FALSE(decoder.decode(packet.get(), [](const codec::AudioBlockDecoder::Block &) {}));
    EXPECT_EQ(decoder.lastError(), "not open");

    codec::Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(audiotest::makeTone(fixtures::MediaFormat::Wav, 48000, 1000)));
    codec::StreamInfo outOfRange = demuxer.audioStream();
    outOfRange.index = 3;
    EXPECT_FALSE(decoder.open(demuxer.formatContext(), outOfRange));
    EXPECT_EQ(decoder.lastError(), "no audio stream");
    EXPECT_TRUE(decoder.open(demuxer.formatContext(), demuxer.audioStream()));
    EXPECT_TRUE(decoder.lastError().empty());
}

} // namespace
