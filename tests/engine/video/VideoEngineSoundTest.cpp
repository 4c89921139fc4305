// A clip's own sound through the audio facade: prepared with buses and an
// audio id, it reaches the device in step with its pictures.
#include "tests/engine/bridge/FacadeTestSupport.h"
#include "tests/engine/video/VideoEngineTestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace videoenginetest;

TEST(VideoEngineSound, TheBeepIsHeardWithTheFlash)
{
    ASSERT_EQ(Media::get().error, "");
    qputenv("ENGINE_IDLE_VIDEO_URI", "/no/idle/clip.mp4");
    facadetest::FacadeHarness harness;
    engine::AudioBridge &bridge = *harness.bridge;
    ASSERT_TRUE(bridge.start());
    ASSERT_TRUE(bridge.registerExternalSource("clip-sound", {"music"}, 0.0, 0));
    ASSERT_TRUE(bridge.play("clip-sound", 0, 0));

    clk::ClockService &clock = bridge.clockService();
    RecordingSinks sinks;
    engine::VideoEngine video(&clock);
    video.setCanvasContentSink(
        [&](const QString &canvas, const QString &source, videoengine::SourceFit fit,
            const std::shared_ptr<videoengine::FanoutSink> &sink, double rate) {
            sinks.attach(canvas, source, fit, sink, rate);
        },
        {});
    video.setExternalAudioProvider([&](const QString &id) {
        engine::VideoEngine::ExternalAudioRings audio;
        audio.rings = bridge.externalSourceRings(id);
        audio.sampleRate = bridge.externalSourceSampleRate(id);
        audio.channels = audio.rings.isEmpty() ? 0 : audio.rings.front()->channels;
        return audio;
    });
    bool ready = false;
    QObject::connect(&video, &engine::VideoEngine::sourceReady, &video, [&] { ready = true; });
    video.addCanvas({"a", {1920, 1080}});
    video.prepareSource("x", QString::fromStdString(Media::get().clip10), {"a"}, videoengine::SourceFit::Center, {},
                        {"music"}, "clip-sound", {}, 0.0);

    audioengine::CaptureDeviceBackend *device = harness.capture();
    ASSERT_NE(device, nullptr);
    const auto step = [&] {
        device->pump(256);
        harness.flush();
        sinks.tick(clock.mediaNowNs());
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < 20000 && !ready; ++i)
        step();
    ASSERT_TRUE(ready);
    engine::SelectionOptions options;
    options.startAtNs = clock.mediaNowNs() + 500 * kMs;
    video.setCanvasCurrentSource("a", "x", options);
    // The device plays in real time, as one would: faster, it would run its
    // rings dry and hear the sound late for that reason alone.
    while (clock.mediaNowNs() < options.startAtNs + 2500 * kMs) {
        step();
        QTest::qWait(5);
    }

    std::int64_t flashDueNs = -1;
    for (const auto &shown : sinks.shown("a", "x")) {
        if (shown.frameNumber == -1 && flashDueNs < 0)
            flashDueNs = shown.dueNs;
    }
    ASSERT_EQ(flashDueNs, options.startAtNs + 2 * kSecond);

    // The device's frames are the clock's frames: frame f plays at the
    // media time the clock's map gives it.
    const std::vector<float> samples = device->recording()->samples();
    const int channels = device->recording()->config().channels;
    std::int64_t loud = -1;
    for (std::size_t i = 0; i < samples.size(); i += static_cast<std::size_t>(channels)) {
        if (std::fabs(samples[i]) > 0.1f) {
            loud = static_cast<std::int64_t>(i) / channels;
            break;
        }
    }
    ASSERT_GE(loud, 0) << "the beep was not heard";
    const clk::TimeMap map = clock.timeMap();
    const std::int64_t flashFrame =
        map.framesAtAnchor + (flashDueNs - map.mediaNsAtAnchor) * map.sampleRate / 1'000'000'000;
    // The device plays in real time and hands the engine 256-frame blocks:
    // quiet, the beep lands within a block of the flash; a busy machine
    // (sanitizers, parallel tests) has been seen to start it two blocks and
    // a few frames late. A misaligned sound is off by far more.
    EXPECT_LE(std::llabs(loud - flashFrame), 768) << "beep at frame " << loud << ", flash at frame " << flashFrame;
    qunsetenv("ENGINE_IDLE_VIDEO_URI");
}

} // namespace
