// Live inputs end to end: an ffmpeg command-line sender on a loopback SRT
// port, the test producer, an engine input whose sound goes through the
// audio facade to a capture device running in real time, and a consumer
// that takes the pictures when they are due. Also an address nobody
// listens on.
#include "engine/video/VideoEngine.h"
#include "engine/videoengine/FanoutSink.h"
#include "tests/engine/bridge/FacadeTestSupport.h"
#include "tests/engine/videoengine/support/AvInputProducer.h"
#include "tests/engine/videoengine/support/PlayRig.h"
#include "tests/engine/videoengine/support/SenderProcess.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;

std::string stateName(engine::LiveInputState state)
{
    switch (state) {
    case engine::LiveInputState::Connecting:
        return "Connecting";
    case engine::LiveInputState::Live:
        return "Live";
    case engine::LiveInputState::Stalled:
        return "Stalled";
    case engine::LiveInputState::Lost:
        return "Lost";
    }
    return "?";
}

// The audio facade on a capture device that pulls 64-frame blocks from a
// thread of its own, paced by the steady clock, which is also the engine's.
class RealTimeAudio
{
public:
    RealTimeAudio() : devices({enginetest::jackDevice("out")})
    {
        audioengine::Engine::Options options;
        options.endpoints = devices.endpoints.get();
        options.decodeThreads = 1;
        options.blockFrames = 64;
        options.spareDeviceNodes = 2;
        options.spareBusNodes = 2;
        options.backendFactory =
            [this](const audioengine::AudioEndpoint &) -> std::unique_ptr<audioengine::DeviceBackend> {
            audioengine::CaptureDeviceBackend::Options capture;
            capture.ownThread = true;
            auto backend = std::make_unique<audioengine::CaptureDeviceBackend>(capture);
            std::lock_guard lock(m_mutex);
            m_captures.push_back(backend.get());
            return backend;
        };
        bridge = std::make_unique<engine::AudioBridge>(facadetest::standardRouting(), std::move(options));
    }

    audioengine::CaptureDeviceBackend *capture()
    {
        std::lock_guard lock(m_mutex);
        return m_captures.empty() ? nullptr : m_captures.front();
    }

    enginetest::FakeDevices devices;
    std::unique_ptr<engine::AudioBridge> bridge;

private:
    std::mutex m_mutex;
    std::vector<audioengine::CaptureDeviceBackend *> m_captures;
};

// A video engine on the audio facade's clock with one canvas whose pictures
// a consumer takes when due, and every state change of its live inputs.
class LiveRig
{
public:
    explicit LiveRig(clk::ClockService &clock) : m_clock(clock), video(&clock)
    {
        video.setCanvasContentSink(
            [this](const QString &, const QString &source, videoengine::SourceFit,
                   const std::shared_ptr<videoengine::FanoutSink> &sink, double) {
                if (source == QStringLiteral("cam")) {
                    consumer = std::make_unique<videotest::TakingConsumer>();
                    sink->addSink(consumer->queue());
                }
            },
            {});
        QObject::connect(&video, &engine::VideoEngine::liveInputStateChanged, &m_context,
                         [this](const QString &id, engine::LiveInputState state, const QString &) {
                             states.push_back(id.toStdString() + " " + stateName(state));
                         });
        video.addCanvas({QStringLiteral("a"), {1280, 720}});
    }

    // Shows what is due and lets the engine's poll run, for about 2 ms.
    void step()
    {
        if (consumer)
            consumer->tick(m_clock.mediaNowContinuousNs());
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Steps until `done` holds; gives up after `maxSeconds`, so that a
    // sender or producer that never delivers fails the test instead of
    // hanging it.
    bool stepUntil(const std::function<bool()> &done, int maxSeconds = 30)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            step();
        }
        return true;
    }

    void stepFor(std::int64_t ns)
    {
        const std::int64_t end = m_clock.nowNs() + ns;
        while (m_clock.nowNs() < end)
            step();
    }

    bool reached(const std::string &line) const { return std::find(states.begin(), states.end(), line) != states.end(); }

    clk::ClockService &m_clock;
    engine::VideoEngine video;
    std::unique_ptr<videotest::TakingConsumer> consumer;
    std::vector<std::string> states;

private:
    QObject m_context;
};

// Waits until the sender holds its port (so the first open finds it).
bool waitForListener(int port)
{
    for (int i = 0; i < 1000; ++i) {
        if (videotest::loopbackUdpPortTaken(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// First samples of each beep: louder than 0.1 after at least 0.5 s of quiet.
std::vector<std::int64_t> beepOnsets(const std::vector<float> &samples, int channels, int rate)
{
    std::vector<std::int64_t> onsets;
    std::int64_t lastLoud = -static_cast<std::int64_t>(rate);
    for (std::size_t i = 0; i < samples.size(); i += static_cast<std::size_t>(channels)) {
        const auto frame = static_cast<std::int64_t>(i) / channels;
        if (std::fabs(samples[i]) > 0.1f) {
            if (frame - lastLoud > rate / 2)
                onsets.push_back(frame);
            lastLoud = frame;
        }
    }
    return onsets;
}

TEST(LiveInputOverSrt, FollowsTheSenderAndKeepsTheBeepOnItsFlash)
{
    if (!videotest::ffmpegHasSrt())
        GTEST_SKIP() << "the ffmpeg command line on this machine cannot send SRT (ffmpeg -protocols lists no srt)";
    const int port = videotest::freeLoopbackUdpPort();
    ASSERT_GT(port, 0);
    fixtures::TempFolder folder;
    const std::string senderLog = folder.path() + "/sender.log";
    const std::vector<std::string> send = videotest::flashAndBeepSender(
        "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener", 1280, 720, 30);
    videotest::SenderProcess sender;
    std::string error;
    ASSERT_TRUE(sender.start(send, senderLog, &error)) << error;
    ASSERT_TRUE(waitForListener(port)) << "the sender never listened; see " << senderLog;

    RealTimeAudio audio;
    engine::AudioBridge &bridge = *audio.bridge;
    ASSERT_TRUE(bridge.start());
    ASSERT_TRUE(bridge.registerExternalSource("cam-sound", {"music"}, 0.0, 1000));
    ASSERT_TRUE(bridge.play("cam-sound", 0, 0));
    clk::ClockService &clock = bridge.clockService();

    LiveRig rig(clock);
    rig.video.setExternalAudioProvider([&](const QString &id) {
        engine::VideoEngine::ExternalAudioRings rings;
        rings.rings = bridge.externalSourceRings(id);
        rings.sampleRate = bridge.externalSourceSampleRate(id);
        rings.channels = rings.rings.isEmpty() ? 0 : rings.rings.front()->channels;
        return rings;
    });
    engine::LiveInputConfig config;
    config.canvasIds = {QStringLiteral("a")};
    config.leadNs = 100 * kMs;
    config.holdNs = 1 * kSecond;
    videotest::AvInputProducer::Options options;
    options.readTimeoutNs = 1 * kSecond;
    const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?mode=caller";
    ASSERT_TRUE(rig.video.addLiveInput("cam", config, std::make_unique<videotest::AvInputProducer>(url, options)));
    ASSERT_TRUE(rig.video.attachLiveAudio("cam", "cam-sound"));

    // Connecting, then Live.
    EXPECT_EQ(rig.video.liveInputStats("cam").state, engine::LiveInputState::Connecting);
    ASSERT_TRUE(rig.stepUntil([&] { return !rig.states.empty(); })) << "no state change; see " << senderLog;
    ASSERT_EQ(rig.states.front(), "cam Live");
    const engine::LiveInputStats live = rig.video.liveInputStats("cam");
    EXPECT_EQ(live.source.width, 1280);
    EXPECT_EQ(live.source.height, 720);
    EXPECT_EQ(live.source.periodNs, 33'333'333);
    EXPECT_EQ(live.source.timingMode, 0); // the sender's stamps
    EXPECT_FALSE(live.source.hardwareFrames);
    EXPECT_EQ(live.source.statusText, url);

    // After a first second of settling the sound stays close to its wanted
    // time: the offset of every block is kept.
    rig.stepFor(1 * kSecond);
    std::vector<std::int64_t> offsets;
    std::int64_t lastBlocks = -1;
    const std::int64_t watchUntil = clock.nowNs() + 6 * kSecond;
    while (clock.nowNs() < watchUntil) {
        const videoengine::LiveAudioStage::Stats sound = rig.video.liveInputStats("cam").source.audio;
        if (sound.blocks != lastBlocks) {
            lastBlocks = sound.blocks;
            offsets.push_back(std::llabs(sound.lastOffsetNs));
        }
        rig.step();
    }
    ASSERT_FALSE(offsets.empty());
    std::sort(offsets.begin(), offsets.end());
    const auto at = [&](double share) { return offsets[static_cast<std::size_t>(share * (offsets.size() - 1))]; };
    std::printf("sound offset after the first second over %zu blocks: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                offsets.size(), at(0.5) / 1e6, at(0.99) / 1e6, offsets.back() / 1e6);
    // On a quiet machine this stays within about 2 ms. On a busy one the
    // sender's own timing wanders; the pictures' time line follows it within
    // a second, the sound only over about ten (500 ppm at most), so offsets
    // of several milliseconds persist for a while and single blocks reach a
    // few tens. A misaligned or drifting sound is off by far more, and for
    // good: the median holds it, the maximum bounds the worst block by the
    // 100 ms lead.
    EXPECT_LE(at(0.5), 20 * kMs);
    EXPECT_LE(offsets.back(), 100 * kMs);
    const engine::LiveInputStats settled = rig.video.liveInputStats("cam");
    EXPECT_GT(settled.source.audio.blocks, 200);
    EXPECT_EQ(settled.source.audio.inputRate, 48000);
    EXPECT_EQ(settled.source.anchors, 1);

    // Beeps are heard within 20 ms of their flash's due time (the median; a
    // busy machine moves single ones further, never past the lead). The
    // capture device is the clock's reference: its frame f plays at the
    // media time the clock's map gives f.
    std::vector<std::int64_t> flashDue;
    for (const auto &shown : rig.consumer->shown()) {
        if (shown.frameNumber == -1 && (flashDue.empty() || shown.dueNs - flashDue.back() > 500 * kMs))
            flashDue.push_back(shown.dueNs);
    }
    audioengine::CaptureDeviceBackend *device = audio.capture();
    ASSERT_NE(device, nullptr);
    const std::vector<float> samples = device->recording()->samples();
    const int channels = device->recording()->config().channels;
    const clk::TimeMap map = clock.timeMap();
    std::vector<std::int64_t> beepNs;
    for (const std::int64_t frame : beepOnsets(samples, channels, map.sampleRate))
        beepNs.push_back(map.mediaNsAtAnchor + (frame - map.framesAtAnchor) * kSecond / map.sampleRate);
    ASSERT_GE(flashDue.size(), 5u);
    std::vector<std::int64_t> beepErrors;
    for (const std::int64_t due : flashDue) {
        if (due < flashDue.front() + 2 * kSecond)
            continue; // the sound is still being aligned
        const auto nearest = std::min_element(beepNs.begin(), beepNs.end(), [&](std::int64_t a, std::int64_t b) {
            return std::llabs(a - due) < std::llabs(b - due);
        });
        ASSERT_NE(nearest, beepNs.end()) << "no beep heard";
        EXPECT_LE(std::llabs(*nearest - due), 100 * kMs) << "flash due at " << due << ", beep at " << *nearest;
        beepErrors.push_back(std::llabs(*nearest - due));
    }
    ASSERT_GE(beepErrors.size(), 3u);
    std::sort(beepErrors.begin(), beepErrors.end());
    EXPECT_LE(beepErrors[beepErrors.size() / 2], 20 * kMs) << "median distance of a beep from its flash";

    // The sender stops: Stalled, then Lost once the hold time has passed,
    // and the fallback shows.
    const std::size_t statesBefore = rig.states.size();
    ASSERT_EQ(rig.states.back(), "cam Live");
    sender.stop();
    ASSERT_TRUE(rig.stepUntil([&] { return rig.reached("cam Lost"); }));
    EXPECT_EQ(std::vector<std::string>(rig.states.begin() + static_cast<std::ptrdiff_t>(statesBefore), rig.states.end()),
              (std::vector<std::string>{"cam Stalled", "cam Lost"}));
    EXPECT_EQ(rig.video.liveInputStats("cam").source.fallbackShown, 1);
    rig.stepFor(200 * kMs);
    ASSERT_FALSE(rig.consumer->shown().empty());
    EXPECT_EQ(rig.consumer->shown().back().frameNumber, -2) << "the black fallback is not shown";

    // It comes back: Live again, after a re-anchor.
    ASSERT_TRUE(sender.start(send, senderLog, &error)) << error;
    const std::size_t statesLost = rig.states.size();
    ASSERT_TRUE(rig.stepUntil([&] { return rig.states.size() > statesLost; })) << "see " << senderLog;
    EXPECT_EQ(rig.states.back(), "cam Live");
    EXPECT_GE(rig.video.liveInputStats("cam").source.anchors, 2);

    rig.video.removeLiveInput("cam");
    EXPECT_FALSE(rig.video.hasLiveInput("cam"));
    bridge.stop();
}

TEST(LiveInputOverSrt, AnAddressNobodyListensOnFailsAndIsLost)
{
    if (!videotest::ffmpegHasSrt())
        GTEST_SKIP() << "FFmpeg on this machine has no SRT (ffmpeg -protocols lists no srt)";
    const int port = videotest::freeLoopbackUdpPort();
    ASSERT_GT(port, 0);
    videotest::SteppedClock clock;
    LiveRig rig(clock.service());
    videotest::AvInputProducer::Options options;
    options.openTimeoutNs = 500 * kMs;
    const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?mode=caller";
    engine::LiveInputConfig config;
    config.canvasIds = {QStringLiteral("a")};
    ASSERT_TRUE(rig.video.addLiveInput("cam", config, std::make_unique<videotest::AvInputProducer>(url, options)));
    EXPECT_EQ(rig.video.liveInputStats("cam").state, engine::LiveInputState::Connecting);

    ASSERT_TRUE(rig.stepUntil([&] { return !rig.states.empty(); }));
    EXPECT_EQ(rig.states, std::vector<std::string>{"cam Lost"});
    const engine::LiveInputStats stats = rig.video.liveInputStats("cam");
    EXPECT_EQ(stats.source.producerStatus, 3);
    EXPECT_EQ(stats.source.statusText.rfind("could not open " + url + ": ", 0), 0u) << stats.source.statusText;
    EXPECT_EQ(stats.source.framesReceived, 0);

    rig.video.removeLiveInput("cam");
    EXPECT_FALSE(rig.video.hasLiveInput("cam"));
}

} // namespace
