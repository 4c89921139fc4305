// Live inputs in the engine: refusals, offering to canvases, re-configuring,
// health states from the poll, previews, sound routing and removal.
#include "engine/rt/SpscRing.h"
#include "engine/videoengine/LiveFrameProducer.h"
#include "engine/videoengine/LiveFrameSink.h"
#include "tests/engine/video/VideoEngineTestSupport.h"
#include "tests/engine/videoengine/support/TestFrames.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

using engine::LiveInputConfig;
using engine::LiveInputState;
using engine::VideoEngineTestAccess;
using namespace videoenginetest;

// What the engine did with a producer, kept past its destruction.
struct ProducerLog
{
    videoengine::LiveFrameSink *sink = nullptr;
    int starts = 0;
    int stops = 0;
};

// Delivers nothing by itself: the test calls the sink it was started on.
class ScriptedProducer final : public videoengine::LiveFrameProducer
{
public:
    explicit ScriptedProducer(std::shared_ptr<ProducerLog> log) : m_log(std::move(log)) {}
    bool start(videoengine::LiveFrameSink &sink) override
    {
        m_log->sink = &sink;
        ++m_log->starts;
        return true;
    }
    void stop() override
    {
        ++m_log->stops;
        m_log->sink = nullptr;
    }

private:
    std::shared_ptr<ProducerLog> m_log;
};

std::unique_ptr<videoengine::LiveFrameProducer> producer(const std::shared_ptr<ProducerLog> &log)
{
    return std::make_unique<ScriptedProducer>(log);
}

void deliver(ProducerLog &log, std::int64_t sourceNs, std::int64_t periodNs = 20 * kMs)
{
    videoengine::LiveFrame frame;
    frame.frame = videotest::makeFrame(0);
    frame.sourceNs = sourceNs;
    frame.periodNs = periodNs;
    ASSERT_NE(log.sink, nullptr);
    log.sink->onFrame(std::move(frame));
}

LiveInputConfig onCanvases(QList<QString> canvases)
{
    LiveInputConfig config;
    config.canvasIds = std::move(canvases);
    return config;
}

class VideoEngineLive : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Media::get().error, "");
        qputenv("ENGINE_IDLE_VIDEO_URI", QUrl::fromLocalFile(QString::fromStdString(Media::get().idle)).toEncoded());
    }
    void TearDown() override { qunsetenv("ENGINE_IDLE_VIDEO_URI"); }
};

TEST_F(VideoEngineLive, RefusedInputsRaiseNothing)
{
    Rig rig;
    engine::VideoEngine &engine = *rig.engine;
    rig.addCanvas("a");
    ASSERT_EQ(rig.prepare("clip", Media::get().clip1, {"a"}), QList<QString>{"a"});
    auto log = std::make_shared<ProducerLog>();
    ASSERT_TRUE(engine.addLiveInput("cam", onCanvases({"a"}), producer(log)));
    rig.log->clear();

    struct Case
    {
        const char *id;
        bool withProducer;
    };
    for (const Case &c : {Case{"", true}, Case{"idle", true}, Case{"idle:x", true}, Case{"clip", true},
                          Case{"cam", true}, Case{"other", false}}) {
        auto refused = std::make_shared<ProducerLog>();
        EXPECT_FALSE(engine.addLiveInput(c.id, onCanvases({"a"}), c.withProducer ? producer(refused) : nullptr))
            << c.id;
        EXPECT_EQ(refused->starts, 0) << c.id;
    }
    EXPECT_TRUE(rig.log->lines.empty());

    // A file source may not take a live input's id.
    EXPECT_TRUE(engine.prepareSource("cam", QString::fromStdString(Media::get().clip1), {"a", "nowhere"}, {}, {}, {},
                                     {}, {}, 1.0)
                    .isEmpty());
    EXPECT_EQ(rig.log->lines, std::vector<std::string>{"fault a: source id is a live input: cam"});

    // Without a clock nothing is live.
    Rig clockless(false);
    EXPECT_FALSE(clockless.engine->addLiveInput("cam", {}, producer(std::make_shared<ProducerLog>())));
}

TEST_F(VideoEngineLive, OffersTheInputToItsCanvases)
{
    Rig rig;
    engine::VideoEngine &engine = *rig.engine;
    rig.addCanvas("A");
    rig.addCanvas("B");
    auto log = std::make_shared<ProducerLog>();
    LiveInputConfig config = onCanvases({"A", "B", "Z"});
    config.fallback = 1;
    config.fallbackUri = QStringLiteral("/nowhere/still.png");
    ASSERT_TRUE(engine.addLiveInput("cam", config, producer(log)));
    EXPECT_EQ(log->starts, 1);
    EXPECT_TRUE(rig.log->has("live added cam"));
    EXPECT_EQ(rig.sinks.calls, (std::vector<std::string>{"attach A idle:A fit 0 rate 0", "attach B idle:B fit 0 rate 0",
                                                         "attach A cam fit 0 rate 0", "attach B cam fit 0 rate 0"}));
    EXPECT_EQ(engine.liveInputStats("cam").fallbackError, "could not decode a still from /nowhere/still.png");

    // A canvas added later is offered the input then.
    rig.sinks.calls.clear();
    rig.addCanvas("Z");
    EXPECT_EQ(rig.sinks.calls, (std::vector<std::string>{"attach Z idle:Z fit 0 rate 0", "attach Z cam fit 0 rate 0"}));
    EXPECT_EQ(engine.liveInputsListing("Z"), QList<QString>{"cam"});

    // Lead and offset touch no canvas; the failing still keeps its message.
    rig.sinks.calls.clear();
    config.leadNs = 80 * kMs;
    config.audioOffsetNs = 5 * kMs;
    engine.setLiveInputConfig("cam", config);
    EXPECT_TRUE(rig.sinks.calls.empty());
    EXPECT_EQ(engine.liveInputStats("cam").fallbackError, "could not decode a still from /nowhere/still.png");

    // [A, B, Z] to [B, C, Z]: A is taken back, C offered (once it exists).
    rig.addCanvas("C");
    engine.setCanvasCurrentSource("A", "cam", {});
    rig.sinks.calls.clear();
    config.canvasIds = {"B", "C", "Z"};
    engine.setLiveInputConfig("cam", config);
    EXPECT_EQ(rig.sinks.calls, (std::vector<std::string>{"release A cam", "attach C cam fit 0 rate 0"}));
    EXPECT_EQ(engine.selectedSources("A"), QList<QString>{"idle"});

    // A still that decodes replaces the message.
    config.fallbackUri = QUrl::fromLocalFile(QString::fromStdString(Media::get().still)).toString();
    engine.setLiveInputConfig("cam", config);
    EXPECT_EQ(engine.liveInputStats("cam").fallbackError, "");

    // Removal takes the input back from every canvas that lists or shows it.
    engine.setCanvasCurrentSource("A", "cam", {});
    rig.sinks.calls.clear();
    rig.log->clear();
    engine.removeLiveInput("cam");
    EXPECT_EQ(rig.sinks.calls,
              (std::vector<std::string>{"release B cam", "release C cam", "release Z cam", "release A cam"}));
    EXPECT_EQ(log->stops, 1);
    EXPECT_FALSE(engine.hasLiveInput("cam"));
    EXPECT_EQ(rig.log->only("live"), std::vector<std::string>{"live removed cam"});
    EXPECT_EQ(engine.liveInputStats("cam").state, LiveInputState::Connecting);
    engine.removeLiveInput("cam");
}

TEST_F(VideoEngineLive, PollPublishesHealth)
{
    Rig rig;
    engine::VideoEngine &engine = *rig.engine;
    rig.addCanvas("A");
    auto failing = std::make_shared<ProducerLog>();
    auto log = std::make_shared<ProducerLog>();
    LiveInputConfig config = onCanvases({"A"});
    config.holdNs = 500 * kMs;
    ASSERT_TRUE(engine.addLiveInput("failing", config, producer(failing)));
    ASSERT_TRUE(engine.addLiveInput("cam", config, producer(log)));
    const auto step = [&](std::int64_t ms) {
        rig.clock.advanceMs(ms);
        VideoEngineTestAccess::poll(engine);
    };

    // No picture: Connecting however long it waits, unless the producer
    // gives up.
    step(5'000);
    EXPECT_TRUE(rig.log->only("live state").empty());
    failing->sink->onStatus(videoengine::ProducerStatus::Failed, "cannot open", codec::PlaybackReason::OpenFailed);
    step(10);
    EXPECT_EQ(rig.log->only("live state"), std::vector<std::string>{"live state failing Lost cannot open"});
    rig.log->clear();

    // 50 Hz: stalled beyond 60 ms, lost beyond the hold time, with the
    // fallback shown at once; pictures again make it live.
    log->sink->onStatus(videoengine::ProducerStatus::Live, "srt", codec::PlaybackReason::None);
    deliver(*log, 0);
    step(60);
    step(1);
    step(439);
    step(1);
    EXPECT_EQ(rig.log->only("live state cam"),
              (std::vector<std::string>{"live state cam Live srt", "live state cam Stalled srt",
                                        "live state cam Lost srt"}));
    EXPECT_EQ(engine.liveInputStats("cam").source.fallbackShown, 1);
    EXPECT_EQ(engine.liveInputStats("cam").state, LiveInputState::Lost);
    deliver(*log, 2 * kSecond);
    step(1);
    const engine::LiveInputStats stats = engine.liveInputStats("cam");
    EXPECT_EQ(stats.state, LiveInputState::Live);
    EXPECT_EQ(stats.source.anchors, 2) << "the picture after a fallback re-anchors";
}

TEST(LiveClassification, StallAndHoldTimes)
{
    struct Case
    {
        std::int64_t received, periodNs, gapNs;
        std::int32_t status;
        LiveInputState state;
    };
    for (const Case &c : {Case{0, 0, 10 * kSecond, 0, LiveInputState::Connecting},
                          Case{0, 0, 0, 2, LiveInputState::Connecting}, Case{0, 0, 0, 3, LiveInputState::Lost},
                          Case{5, 20 * kMs, 60 * kMs, 3, LiveInputState::Live},
                          Case{5, 20 * kMs, 60 * kMs + 1, 1, LiveInputState::Stalled},
                          Case{5, 20 * kMs, 2 * kSecond, 1, LiveInputState::Stalled},
                          Case{5, 20 * kMs, 2 * kSecond + 1, 1, LiveInputState::Lost},
                          Case{5, 0, 50'000'001, 1, LiveInputState::Live},
                          Case{5, 0, 50'000'002, 1, LiveInputState::Stalled}}) {
        videoengine::LiveSourceStats stats;
        stats.framesReceived = c.received;
        stats.periodNs = c.periodNs;
        stats.lastFrameWallNs = 7 * kSecond;
        stats.producerStatus = c.status;
        EXPECT_EQ(engine::classifyLiveInput(stats, 7 * kSecond + c.gapNs, 2 * kSecond), c.state)
            << c.received << " " << c.periodNs << " " << c.gapNs;
    }
}

TEST_F(VideoEngineLive, PreviewsAndSound)
{
    Rig rig;
    engine::VideoEngine &engine = *rig.engine;
    auto log = std::make_shared<ProducerLog>();
    ASSERT_TRUE(engine.addLiveInput("cam", {}, producer(log)));

    auto preview = std::make_shared<videotest::RecordingSink>();
    auto stranger = std::make_shared<videotest::RecordingSink>();
    EXPECT_FALSE(engine.attachLivePreview("nobody", preview));
    EXPECT_FALSE(engine.attachLivePreview("cam", nullptr));
    EXPECT_TRUE(engine.attachLivePreview("cam", preview));
    EXPECT_TRUE(engine.attachLivePreview("cam", preview));
    deliver(*log, 0);
    EXPECT_EQ(preview->pushes().size(), 1u) << "attached once";
    engine.detachLivePreview("cam", stranger);
    deliver(*log, 20 * kMs);
    EXPECT_EQ(preview->pushes().size(), 2u);
    engine.detachLivePreview("cam", preview);
    deliver(*log, 40 * kMs);
    EXPECT_EQ(preview->pushes().size(), 2u);

    // Sound goes to the rings registered under the audio source id.
    rt::SpscRing ring(2, 48'000);
    EXPECT_FALSE(engine.attachLiveAudio("cam", "cam-sound")) << "no provider";
    engine.setExternalAudioProvider([&](const QString &id) {
        engine::VideoEngine::ExternalAudioRings rings;
        if (id == "cam-sound") {
            rings.rings = {&ring};
            rings.sampleRate = 48'000;
            rings.channels = 2;
        }
        return rings;
    });
    EXPECT_FALSE(engine.attachLiveAudio("nobody", "cam-sound"));
    EXPECT_FALSE(engine.attachLiveAudio("cam", "unregistered"));
    EXPECT_TRUE(engine.attachLiveAudio("cam", "cam-sound"));
    EXPECT_FALSE(engine.attachLiveAudio("cam", "cam-sound")) << "already routed";
    EXPECT_EQ(engine.liveInputStats("cam").source.audio.branchCount, 1);
    engine.detachLiveAudio("cam", "cam-sound");
    EXPECT_EQ(engine.liveInputStats("cam").source.audio.branchCount, 0);
    EXPECT_TRUE(engine.attachLiveAudio("cam", "cam-sound"));
}

} // namespace
