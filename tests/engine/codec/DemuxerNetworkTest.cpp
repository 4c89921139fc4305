#include "engine/codec/Demuxer.h"
#include "engine/rt/SteadyClock.h"
#include "tests/engine/codec/LoopbackServer.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

// Network inputs: local media never reaches the network, and a live input
// that stops sending is abandoned at its deadline or by the caller's hook.
// (Deadlines help only where FFmpeg polls while it waits, as its network
// protocols do; a read blocked on a local file or FIFO cannot be cut short.)
namespace {

using codec::Demuxer;
using codec::ReadOutcome;

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kSecond = 1000 * kMs;
// Only there so a broken guard fails the test instead of hanging it.
constexpr std::int64_t kSafetyNetNs = 20 * kSecond;
constexpr int kMaxPackets = 100000;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

fixtures::TempFolder &mediaFolder()
{
    static fixtures::TempFolder folder;
    return folder;
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 48 kHz stereo 16-bit WAV of three seconds, as bytes.
const std::string &wavBytes()
{
    static const std::string bytes = [] {
        std::string error;
        const std::string path = fixtures::makeToneFile(mediaFolder().path(), fixtures::ToneSpec{}, &error);
        EXPECT_FALSE(path.empty()) << error;
        return readBytes(path);
    }();
    return bytes;
}

// The header and the first `ms` milliseconds of the WAV's samples.
std::string wavPrefix(int ms)
{
    const std::string &wav = wavBytes();
    const std::size_t data = wav.find("data");
    EXPECT_NE(data, std::string::npos);
    return wav.substr(0, data + 8 + static_cast<std::size_t>(ms) * 48 * 4);
}

std::string localUrl(const LoopbackServer &server, const char *scheme, const char *path = "")
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + path;
}

// --- Local media never reaches the network ------------------------------------

TEST(DemuxerNetwork, LocalMediaOpenNeverConnects)
{
    LoopbackServer server; // never accepts: a connection would wait in its queue
    ASSERT_TRUE(server.isListening());

    codec::OpenOptions guarded;
    guarded.openTimeoutNs = kSafetyNetNs;
    guarded.readTimeoutNs = kSafetyNetNs;
    codec::OpenOptions widened = guarded;
    widened.options = {{"protocol_whitelist", "file,http,tcp"}};

    struct Case
    {
        const char *label;
        std::string url;
        codec::OpenOptions options;
    };
    const Case cases[] = {
        {"http", localUrl(server, "http", "/tone.wav"), guarded},
        {"tcp", localUrl(server, "tcp"), guarded},
        {"caller widens the list", localUrl(server, "http", "/tone.wav"), widened},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Demuxer demuxer;
        EXPECT_FALSE(demuxer.open(c.url, c.options));
        EXPECT_EQ(demuxer.lastError(), "avformat_open_input: " + codec::errString(AVERROR(EINVAL)));
        EXPECT_FALSE(server.hasPendingConnection());
    }
}

TEST(DemuxerNetwork, LocalPlaylistCannotFetchItsSegments)
{
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    const std::string playlist = mediaFolder().file("remote-segments.m3u8");
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n"
                            << localUrl(server, "http", "/segment.ts") << "\n#EXT-X-ENDLIST\n";

    codec::OpenOptions options;
    options.openTimeoutNs = kSafetyNetNs;
    options.readTimeoutNs = kSafetyNetNs;
    Demuxer demuxer;
    if (demuxer.open(playlist, options)) {
        std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
        for (int i = 0; i < kMaxPackets && demuxer.readPacket(packet.get()); ++i) {
        }
        EXPECT_NE(demuxer.lastRead(), ReadOutcome::TimedOut);
    }
    EXPECT_FALSE(server.hasPendingConnection());
}

// --- A live sender that stalls -------------------------------------------------

enum class Expect { OpenFails, ReadTimesOut };

struct StallCase
{
    const char *label;
    const char *scheme;
    std::string (*payload)();
    std::int64_t openTimeoutNs;
    std::int64_t readTimeoutNs;
    Expect expect;
    const char *message;
};

class StalledSenderTest : public ::testing::TestWithParam<StallCase>
{};

TEST_P(StalledSenderTest, IsAbandonedAtItsDeadline)
{
    const StallCase &c = GetParam();
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(c.payload());

    codec::OpenOptions options;
    options.live = true;
    options.openTimeoutNs = c.openTimeoutNs;
    options.readTimeoutNs = c.readTimeoutNs;
    Demuxer demuxer;
    const std::int64_t openedAt = rt::steadyNowNs();
    const bool opened = demuxer.open(localUrl(server, c.scheme, "/live"), options);
    const std::int64_t openNs = rt::steadyNowNs() - openedAt;

    if (c.expect == Expect::OpenFails) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(demuxer.lastError(), c.message);
        EXPECT_FALSE(demuxer.isOpen());
        if (std::string(c.message).find("stream discovery") != std::string::npos) {
            // A live input gets one second more than a read for discovery; the
            // deadline can only be late, never early, so this bound is safe.
            EXPECT_GE(openNs, c.readTimeoutNs + kSecond);
        }
        return;
    }

    ASSERT_TRUE(opened) << demuxer.lastError();
    EXPECT_TRUE(demuxer.isLive());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    int packets = 0;
    while (packets < kMaxPackets && demuxer.readPacket(packet.get()))
        ++packets;
    EXPECT_GT(packets, 0);
    EXPECT_EQ(demuxer.lastRead(), ReadOutcome::TimedOut);
    EXPECT_EQ(demuxer.lastError(), c.message);
    EXPECT_FALSE(demuxer.atEnd());

    // The abandoned input keeps reporting why it stopped.
    EXPECT_FALSE(demuxer.readPacket(packet.get()));
    EXPECT_EQ(demuxer.lastRead(), ReadOutcome::TimedOut);
}

std::string wavHeaderCutShort() { return wavBytes().substr(0, 20); }
// Discovery of a live WAV reads a second of samples: half a second starves
// it, two seconds let it finish and leave packets to read before the stall.
std::string wavHalfSecond() { return wavPrefix(500); }
std::string wavTwoSeconds() { return wavPrefix(2000); }
std::string httpWavHeaderCutShort() { return "HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\n\r\n" + wavHeaderCutShort(); }
std::string httpWavTwoSeconds() { return "HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\n\r\n" + wavTwoSeconds(); }

INSTANTIATE_TEST_SUITE_P(
    Stalls, StalledSenderTest,
    ::testing::Values(
        StallCase{"tcp_header_cut_short", "tcp", &wavHeaderCutShort, 300 * kMs, 0, Expect::OpenFails,
                  "avformat_open_input: timed out"},
        StallCase{"http_header_cut_short", "http", &httpWavHeaderCutShort, 300 * kMs, 0, Expect::OpenFails,
                  "avformat_open_input: timed out"},
        StallCase{"tcp_discovery_starved", "tcp", &wavHalfSecond, 0, 200 * kMs, Expect::OpenFails,
                  "avformat_find_stream_info: timed out during stream discovery"},
        // The message counts whole milliseconds, cut, not rounded.
        StallCase{"tcp_stalls_after_two_seconds", "tcp", &wavTwoSeconds, 5 * kSecond, 250 * kMs + 900000,
                  Expect::ReadTimesOut, "av_read_frame: timed out, no data for 250 ms"},
        StallCase{"http_stalls_after_two_seconds", "http", &httpWavTwoSeconds, 5 * kSecond, 300 * kMs,
                  Expect::ReadTimesOut, "av_read_frame: timed out, no data for 300 ms"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(DemuxerNetwork, HookAbandonsAStalledReadBeforeItsDeadline)
{
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(wavTwoSeconds());

    std::atomic<bool> stop{false};
    codec::OpenOptions options;
    options.live = true;
    options.openTimeoutNs = kSafetyNetNs;
    options.readTimeoutNs = kSafetyNetNs;
    options.interrupt = [&stop] { return stop.load(); };
    Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(localUrl(server, "tcp"), options)) << demuxer.lastError();

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    ASSERT_TRUE(demuxer.readPacket(packet.get())) << demuxer.lastError();
    stop = true;
    int packets = 0;
    while (packets < kMaxPackets && demuxer.readPacket(packet.get()))
        ++packets;
    EXPECT_EQ(demuxer.lastRead(), ReadOutcome::Interrupted);
    EXPECT_EQ(demuxer.lastError(), "av_read_frame: interrupted");

    // Still the hook's doing on the next call, even though FFmpeg no longer asks it.
    EXPECT_FALSE(demuxer.readPacket(packet.get()));
    EXPECT_EQ(demuxer.lastRead(), ReadOutcome::Interrupted);
}

TEST(DemuxerNetwork, HookDuringDiscoveryReportsInterrupted)
{
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(wavHalfSecond());

    // Discovery waits for data that never comes. Its deadline is armed after
    // the open returns, so a hook that fires one read timeout plus a second
    // after the open began fires no later than that deadline: the hook's
    // verdict wins over a deadline that passes at the same poll.
    const std::int64_t readTimeoutNs = 200 * kMs;
    const std::int64_t fireAt = rt::steadyNowNs() + readTimeoutNs + kSecond;
    codec::OpenOptions options;
    options.live = true;
    options.readTimeoutNs = readTimeoutNs;
    options.interrupt = [fireAt] { return rt::steadyNowNs() >= fireAt; };
    Demuxer demuxer;
    EXPECT_FALSE(demuxer.open(localUrl(server, "tcp"), options));
    EXPECT_EQ(demuxer.lastError(), "avformat_find_stream_info: interrupted");
}

} // namespace
