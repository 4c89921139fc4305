// The live test producer on its own: one time line for pictures and sound
// (wraps unwrapped, breaks reported), the status sequence, a local file
// paced and started over, and a stop that does not wait for a blocked read.
#include "engine/videoengine/LiveFrameSink.h"
#include "engine/workpool/WorkerThread.h"
#include "tests/engine/codec/support/MediaFixtures.h"
#include "tests/engine/videoengine/support/AvInputProducer.h"
#include "tests/engine/videoengine/support/SenderProcess.h"
#include "tests/engine/videoengine/support/StampLine.h"
#include "tests/engine/videoengine/support/VideoMedia.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using videoengine::ProducerStatus;
using videotest::StampLine;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kTs = 1LL << 33; // an MPEG-TS stamp wraps here

TEST(StampLine, UnwrapsWrapsAndReportsWhatItCannotUnwrap)
{
    struct Step
    {
        int stream;
        std::int64_t stamp; // 90 kHz
        std::int64_t expectedStepNs;
        std::int64_t ns;
        bool broke;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
    };
    const std::int64_t frame = 3600; // one picture at 25 fps, in 90 kHz
    const std::int64_t frameNs = 40 * kMs;
    const std::int64_t minute = 90000 * 60;
    const std::vector<Case> cases = {
        {"the first stamp starts the line at 0, the other stream follows it",
         {{0, 900'000, frameNs, 0, false}, {0, 903'600, frameNs, frameNs, false}, {1, 896'400, 0, -frameNs, false}}},
        {"a raw 33-bit wrap continues the line",
         {{0, kTs - frame, frameNs, 0, false}, {0, 0, frameNs, frameNs, false}, {0, frame, frameNs, 2 * frameNs, false}}},
        {"after the demuxer's own correction the stamps fall back by a whole period",
         {{0, 2 * kTs - frame, frameNs, 0, false},
          {0, kTs, frameNs, frameNs, false},
          {0, kTs + frame, frameNs, 2 * frameNs, false}}},
        {"a jump of a minute breaks the line, which goes on one step later, the sound with it",
         {{0, 0, frameNs, 0, false},
          {1, 900, 0, 10 * kMs, false},
          {0, minute, frameNs, frameNs, true},
          {1, minute + 900, 0, frameNs + 10 * kMs, false},
          {0, minute + frame, frameNs, 2 * frameNs, false}}},
        {"a step back of 20 s breaks it too",
         {{0, 90000 * 30, frameNs, 0, false},
          {0, 90000 * 10, frameNs, frameNs, true},
          {0, 90000 * 10 + frame, frameNs, 2 * frameNs, false}}},
        {"a pause of 5 s does not", {{0, 0, frameNs, 0, false}, {0, 90000 * 5, frameNs, 5000 * kMs, false}}},
    };
    for (const Case &c : cases) {
        StampLine line;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step &s = c.steps[i];
            const StampLine::Placed placed = line.place(s.stream, s.stamp, 1, 90000, 33, s.expectedStepNs);
            EXPECT_EQ(placed.ns, s.ns) << c.name << ", step " << i;
            EXPECT_EQ(placed.broke, s.broke) << c.name << ", step " << i;
        }
    }

    // A new connection starts a new line.
    StampLine line;
    line.place(0, 12345, 1, 90000, 33, frameNs);
    line.reset();
    EXPECT_EQ(line.place(0, 999'999, 1, 90000, 33, frameNs).ns, 0);
}

// What a producer hands over, as a live source would receive it.
class RecordingLiveSink final : public videoengine::LiveFrameSink
{
public:
    struct Picture
    {
        std::int64_t sourceNs = 0;
        std::int64_t periodNs = 0;
        int frameNumber = -2;
        int pass = 0; // discontinuities before it
    };
    struct Sound
    {
        std::int64_t sourceNs = 0;
        std::int32_t frames = 0;
        std::int32_t rate = 0;
        std::int32_t channels = 0;
        std::int64_t firstLoud = -1; // sample index within the block
        int pass = 0;
    };

    void onFrame(videoengine::LiveFrame frame) override
    {
        Picture picture{frame.sourceNs, frame.periodNs, -2, 0};
        const AVFrame *f = frame.frame.frame;
        if (f && f->format == AV_PIX_FMT_YUV420P)
            picture.frameNumber = videomedia::frameNumberOf(f->data[0], f->linesize[0], f->width, f->height);
        std::lock_guard lock(m_mutex);
        picture.pass = discontinuities;
        pictures.push_back(picture);
        m_changed.notify_all();
    }
    void onDiscontinuity() override
    {
        std::lock_guard lock(m_mutex);
        ++discontinuities;
        m_changed.notify_all();
    }
    void onStatus(ProducerStatus status, std::string_view text, codec::PlaybackReason) override
    {
        std::lock_guard lock(m_mutex);
        statuses.emplace_back(status, std::string(text));
        m_changed.notify_all();
    }
    void onAudio(const videoengine::LiveAudio &audio) override
    {
        Sound sound{audio.sourceNs, audio.frames, audio.sampleRate, audio.channelCount, -1, 0};
        for (std::int32_t i = 0; i < audio.frames && audio.channelCount > 0; ++i) {
            if (std::fabs(audio.channels[0][i]) > 0.1f) {
                sound.firstLoud = i;
                break;
            }
        }
        std::lock_guard lock(m_mutex);
        sound.pass = discontinuities;
        sounds.push_back(sound);
    }
    void onDropped(std::string_view) override
    {
        std::lock_guard lock(m_mutex);
        ++drops;
    }

    // Waits for `done` (checked under the lock) while the producer works;
    // gives up after `maxSeconds` so a broken producer fails the test.
    bool waitFor(const std::function<bool()> &done, int maxSeconds = 30)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(maxSeconds), done);
    }

    std::size_t calls()
    {
        std::lock_guard lock(m_mutex);
        return pictures.size() + sounds.size() + statuses.size() + static_cast<std::size_t>(discontinuities + drops);
    }

    std::vector<Picture> pictures;
    std::vector<Sound> sounds;
    std::vector<std::pair<ProducerStatus, std::string>> statuses;
    int discontinuities = 0;
    int drops = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

fixtures::TempFolder &folder()
{
    static fixtures::TempFolder temp;
    return temp;
}

TEST(AvInputProducer, PlaysALocalFileOnOneLineAndStartsItOver)
{
    const std::string path = folder().path() + "/clip.mp4";
    videomedia::ClipSpec spec;
    spec.durationMs = 2000;
    spec.flashAtMs = 1000;
    std::string error;
    ASSERT_TRUE(videomedia::writeClip(path, spec, &error)) << error;

    RecordingLiveSink sink;
    {
        videotest::AvInputProducer producer(path);
        ASSERT_TRUE(producer.start(sink));
        // The second pass begins after the end of the first and a reopen.
        ASSERT_TRUE(sink.waitFor([&] { return !sink.pictures.empty() && sink.pictures.back().pass == 1; }));
        producer.stop();
        const std::size_t calls = sink.calls();
        EXPECT_EQ(producer.counters().opens, 2);
        EXPECT_EQ(sink.calls(), calls) << "a call reached the sink after stop";
    }
    EXPECT_EQ(workpool::WorkerThread::leftBehindRunning(), 0);

    ASSERT_GE(sink.statuses.size(), 4u);
    EXPECT_EQ(sink.statuses[0], std::make_pair(ProducerStatus::Connecting, path));
    EXPECT_EQ(sink.statuses[1], std::make_pair(ProducerStatus::Live, path));
    EXPECT_EQ(sink.statuses[2].first, ProducerStatus::Interrupted);
    EXPECT_EQ(sink.statuses[2].second, "end of input " + path);
    EXPECT_EQ(sink.statuses[3], std::make_pair(ProducerStatus::Live, path));
    EXPECT_EQ(sink.discontinuities, 1);
    EXPECT_EQ(sink.drops, 0);

    // The first pass: every picture in order, one period apart, from the
    // stream's frame rate.
    std::vector<RecordingLiveSink::Picture> first;
    for (const auto &picture : sink.pictures) {
        if (picture.pass == 0)
            first.push_back(picture);
    }
    ASSERT_EQ(first.size(), 50u);
    std::int64_t flashNs = -1;
    for (std::size_t n = 0; n < first.size(); ++n) {
        EXPECT_EQ(first[n].periodNs, 40 * kMs);
        EXPECT_EQ(first[n].sourceNs - first[0].sourceNs, static_cast<std::int64_t>(n) * 40 * kMs) << n;
        if (first[n].frameNumber != -1) {
            EXPECT_EQ(first[n].frameNumber, static_cast<int>(n));
        } else if (flashNs < 0) {
            flashNs = first[n].sourceNs;
        }
    }
    ASSERT_EQ(flashNs, first[0].sourceNs + 1000 * kMs);

    // The sound is planar float at the stream's rate, on the pictures' line:
    // the beep starts on the flash picture's stamp.
    std::int64_t beepNs = -1;
    for (const auto &sound : sink.sounds) {
        EXPECT_EQ(sound.rate, 48000);
        EXPECT_EQ(sound.channels, 2);
        if (sound.pass == 0 && sound.firstLoud >= 0 && beepNs < 0)
            beepNs = sound.sourceNs + sound.firstLoud * 1'000'000'000 / sound.rate;
    }
    EXPECT_LE(std::llabs(beepNs - flashNs), 1 * kMs) << "beep at " << beepNs << ", flash at " << flashNs;
}

TEST(AvInputProducer, KeepsOneLineAcrossATransportStampWrap)
{
    // Stamps start 1.7 s before the 33-bit wrap of MPEG-TS.
    const std::string path = folder().path() + "/wrap.ts";
    std::string error;
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi",
                                     "-i", "sine=frequency=1000:sample_rate=48000:duration=4", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-c:a", "aac", "-output_ts_offset", "95442", "-f",
                                     "mpegts", path},
                                    &error))
        << error;

    RecordingLiveSink sink;
    videotest::AvInputProducer producer(path);
    ASSERT_TRUE(producer.start(sink));
    ASSERT_TRUE(sink.waitFor([&] { return sink.pictures.size() >= 95 || sink.discontinuities > 0; }));
    producer.stop();

    EXPECT_EQ(sink.discontinuities, 0);
    for (std::size_t n = 1; n < 95; ++n)
        EXPECT_EQ(sink.pictures[n].sourceNs - sink.pictures[n - 1].sourceNs, 40 * kMs) << n;
    std::int64_t previousEnd = sink.sounds.front().sourceNs;
    for (const auto &sound : sink.sounds) {
        EXPECT_LE(std::llabs(sound.sourceNs - previousEnd), 1 * kMs);
        previousEnd = sound.sourceNs + std::int64_t{sound.frames} * 1'000'000'000 / sound.rate;
    }
}

TEST(AvInputProducer, StopAbandonsABlockedOpen)
{
    // Nobody sends to this port: the open waits for data until stopped.
    const int port = videotest::freeLoopbackUdpPort();
    ASSERT_GT(port, 0);
    videotest::AvInputProducer::Options options;
    options.openTimeoutNs = 600'000 * kMs;
    options.readTimeoutNs = 600'000 * kMs;
    options.stopWaitNs = 20'000 * kMs;
    const std::string url = "udp://127.0.0.1:" + std::to_string(port);
    RecordingLiveSink sink;
    videotest::AvInputProducer producer(url, options);
    ASSERT_TRUE(producer.start(sink));
    ASSERT_TRUE(sink.waitFor([&] { return !sink.statuses.empty(); }));
    // Gives the thread time to enter the open; stop must work either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    producer.stop();
    EXPECT_EQ(workpool::WorkerThread::leftBehindRunning(), 0) << "the blocked open was not abandoned";
    ASSERT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(sink.statuses[0], std::make_pair(ProducerStatus::Connecting, url));
}

TEST(AvInputProducer, RefusesToStartWithoutAnAddress)
{
    RecordingLiveSink sink;
    videotest::AvInputProducer producer("");
    EXPECT_FALSE(producer.start(sink));
    ASSERT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(sink.statuses[0].first, ProducerStatus::Failed);
}

TEST(AvInputProducer, MasksPassphrasesInItsStatus)
{
    RecordingLiveSink sink;
    videotest::AvInputProducer::Options options;
    options.openTimeoutNs = 200 * kMs;
    videotest::AvInputProducer producer(
        "srt://127.0.0.1:" + std::to_string(videotest::freeLoopbackUdpPort()) + "?mode=caller&passphrase=secret-passphrase-123",
        options);
    ASSERT_TRUE(producer.start(sink));
    ASSERT_TRUE(sink.waitFor([&] { return sink.statuses.size() >= 2; }));
    producer.stop();
    for (const auto &[status, text] : sink.statuses)
        EXPECT_EQ(text.find("secret-passphrase"), std::string::npos) << text;
}

} // namespace
