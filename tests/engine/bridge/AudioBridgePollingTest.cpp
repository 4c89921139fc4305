// The poll: engine events, presented spans, positions, loop passes and bus
// levels turn into signals in the order the engine produced them.
#include "tests/engine/bridge/FacadeTestSupport.h"

#include <gtest/gtest.h>

namespace {

using facadetest::FacadeHarness;
using facadetest::WarningCapture;
using Kind = audioengine::EngineEvent::Kind;
using audioengine::EngineTestAccess;

class AudioBridgePolling : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(harness.bridge->start()); }

    engine::AudioBridge &bridge() { return *harness.bridge; }
    audioengine::Engine &engine() { return harness.engine(); }
    std::uint32_t handle(const QString &id) { return bridge().handleFor(id); }
    void raise(Kind kind, std::uint32_t source, int value, std::string_view text)
    {
        EngineTestAccess::raiseEvent(engine(), kind, source, value, text);
    }

    FacadeHarness harness;
};

// --- device and live-source events ----------------------------------------

struct DeviceEventCase
{
    const char *name;
    Kind kind;
    int value;
    engine::EngineFault fault;
};

class AudioBridgeDeviceEvents : public AudioBridgePolling, public ::testing::WithParamInterface<DeviceEventCase>
{
};

TEST_P(AudioBridgeDeviceEvents, BecomeFaults)
{
    const DeviceEventCase &c = GetParam();
    raise(c.kind, audioengine::kInvalidSource, c.value, "jack:gone");

    bridge().drainEngineEvents();

    ASSERT_EQ(harness.log->faults.size(), 1u);
    EXPECT_EQ(harness.log->faults[0], c.fault);
    EXPECT_TRUE(harness.log->only("state").empty());
}

const std::vector<DeviceEventCase> kDeviceEventCases = {
    {"open_failed", Kind::DeviceOpenFailed, 0, {"jack:gone", "", 1, false, "audio device could not be opened"}},
    {"removed", Kind::DeviceLost, 0, {"jack:gone", "", 1, false, "audio device was removed"}},
    {"fallback", Kind::BusFallback, 0, {"jack:gone", "jack:out", 1, true, "audio moved to a fallback device"}},
    {"fallback_past_the_routing", Kind::BusFallback, 5,
     {"jack:gone", "", 1, true, "audio moved to a fallback device"}},
    {"fallback_negative", Kind::BusFallback, -1, {"jack:gone", "", 1, true, "audio moved to a fallback device"}},
    {"rate_changed", Kind::ExternalRateChanged, -1,
     {"jack:gone", "", 1, true,
      "this source's output device changed sample rate; its audio is muted until it is re-registered"}},
    {"lead_ignored_names_the_routing_device", Kind::LiveLeadIgnored, 0,
     {"jack:out", "", 0, true, "a live source has no future to seek into; this destination's lead is ignored"}},
    {"lead_ignored_past_the_routing", Kind::LiveLeadIgnored, 3,
     {"jack:gone", "", 0, true, "a live source has no future to seek into; this destination's lead is ignored"}},
};

INSTANTIATE_TEST_SUITE_P(Table, AudioBridgeDeviceEvents, ::testing::ValuesIn(kDeviceEventCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AudioBridgePolling, UnknownEventKindsAreIgnored)
{
    raise(static_cast<Kind>(7), audioengine::kInvalidSource, 0, "x");
    raise(static_cast<Kind>(200), audioengine::kInvalidSource, 0, "y");
    bridge().drainEngineEvents();
    EXPECT_TRUE(harness.log->lines.empty());
}

// --- source events ----------------------------------------------------------

TEST_F(AudioBridgePolling, EventsBecomeSignalsInTheOrderRaised)
{
    ASSERT_TRUE(harness.loadTone("a"));
    ASSERT_TRUE(harness.loadTone("b"));
    bridge().play("a", 0, 0);
    harness.log->clear();

    raise(Kind::DeviceOpenFailed, audioengine::kInvalidSource, 0, "jack:x");
    raise(Kind::SourceFinished, handle("a"), -1, "");
    raise(Kind::DecodeFailed, handle("b"), -1, "bad packet at 1.2 s");
    // A source nobody holds any more.
    raise(Kind::SourceFinished, 999, -1, "");
    bridge().pollPositions();

    EXPECT_EQ(harness.log->only("state"), (std::vector<std::string>{"state a Playing->Ready", "state b Ready->Error"}));
    const std::vector<std::string> faultsAndStates = [&] {
        std::vector<std::string> out;
        for (const std::string &line : harness.log->lines) {
            if (line.rfind("fault", 0) == 0 || line.rfind("state", 0) == 0)
                out.push_back(line);
        }
        return out;
    }();
    EXPECT_EQ(faultsAndStates, (std::vector<std::string>{"fault jack:x: audio device could not be opened",
                                                         "state a Playing->Ready", "state b Ready->Error",
                                                         "fault b: bad packet at 1.2 s"}));
    ASSERT_EQ(harness.log->faults.size(), 2u);
    EXPECT_EQ(harness.log->faults[1], (engine::EngineFault{"b", "", 2, false, "bad packet at 1.2 s"}));
}

TEST_F(AudioBridgePolling, TheLastSpanComesBeforeTheEndOfTheSource)
{
    ASSERT_TRUE(harness.loadTone("a"));
    bridge().play("a", 0, 0);
    harness.log->clear();
    const timeline::PresentedSpan last{2'000, 3'000, 10'000, 11'000, timeline::SpanEnd::Finished};
    EngineTestAccess::queueSpan(engine(), handle("a"), last);
    raise(Kind::SourceFinished, handle("a"), -1, "");

    bridge().drainEngineEvents();

    EXPECT_EQ(harness.log->lines, (std::vector<std::string>{"span a 2000..3000", "state a Playing->Ready"}));
}

TEST_F(AudioBridgePolling, UnloadingOneSourceKeepsTheOthersEventsInOrder)
{
    ASSERT_TRUE(harness.loadTone("a"));
    ASSERT_TRUE(harness.loadTone("b"));
    bridge().play("a", 0, 0);
    bridge().play("b", 0, 0);
    const std::uint32_t a = handle("a");
    raise(Kind::DecodeFailed, a, -1, "a broke");
    raise(Kind::DecodeFailed, handle("b"), -1, "b broke");
    raise(Kind::SourceFinished, a, -1, "");
    raise(Kind::DeviceLost, audioengine::kInvalidSource, 0, "jack:x");
    harness.log->clear();

    bridge().unloadSource("a");
    EXPECT_EQ(harness.log->lines, std::vector<std::string>{"state a Playing->Empty"});
    // Events raised after the unload come after the parked ones.
    raise(Kind::DeviceOpenFailed, audioengine::kInvalidSource, 0, "jack:y");
    harness.log->clear();
    bridge().drainEngineEvents();

    EXPECT_EQ(harness.log->lines,
              (std::vector<std::string>{"state b Playing->Error", "fault b: b broke",
                                        "fault jack:x: audio device was removed",
                                        "fault jack:y: audio device could not be opened"}));
}

TEST_F(AudioBridgePolling, APlayedOutSourceEndsAfterItsLastSpan)
{
    ASSERT_TRUE(harness.loadTone("a", 300));
    ASSERT_TRUE(bridge().play("a", 0, 0));
    harness.log->clear();

    ASSERT_TRUE(harness.pumpUntil([&] {
        bridge().pollPositions();
        return bridge().sourceState("a") == ctl::SourceState::Ready;
    }));

    std::vector<std::string> spansAndStates;
    for (const std::string &line : harness.log->lines) {
        if (line.rfind("span a", 0) == 0)
            spansAndStates.push_back("span a");
        else if (line.rfind("state a", 0) == 0)
            spansAndStates.push_back("state a");
    }
    ASSERT_GE(spansAndStates.size(), 2u);
    EXPECT_EQ(spansAndStates.back(), "state a");
    EXPECT_EQ(spansAndStates[spansAndStates.size() - 2], "span a");
    EXPECT_EQ(harness.log->only("state"), std::vector<std::string>{"state a Playing->Ready"});
    ASSERT_FALSE(harness.log->spans.empty());
    EXPECT_EQ(harness.log->spans.back().end, timeline::SpanEnd::Finished);
}

TEST_F(AudioBridgePolling, ALostDeviceBecomesAFault)
{
    harness.devices.provider->removeDevice("jack:out");

    ASSERT_TRUE(enginetest::eventually([&] {
        bridge().drainEngineEvents();
        return !harness.log->faults.empty();
    }));
    EXPECT_EQ(harness.log->faults[0], (engine::EngineFault{"jack:out", "", 1, false, "audio device was removed"}));
}

// --- presented spans ----------------------------------------------------------

TEST_F(AudioBridgePolling, PresentedSpansAreRelayedUnderTheirSourceId)
{
    ASSERT_TRUE(harness.loadTone("a"));
    ASSERT_TRUE(harness.loadTone("b"));
    const timeline::PresentedSpan first{0, 500, 1'000, 1'500, timeline::SpanEnd::Looped};
    const timeline::PresentedSpan second{500, 900, 1'500, 1'900, timeline::SpanEnd::Stopped};
    EngineTestAccess::queueSpan(engine(), handle("b"), first);
    EngineTestAccess::queueSpan(engine(), 999, first); // nobody's: dropped
    EngineTestAccess::queueSpan(engine(), handle("a"), second);
    harness.log->clear();

    bridge().drainPresentedSpans();

    EXPECT_EQ(harness.log->lines, (std::vector<std::string>{"span b 0..500", "span a 500..900"}));
    EXPECT_EQ(harness.log->spans, (std::vector<timeline::PresentedSpan>{first, second}));
}

TEST_F(AudioBridgePolling, LostSpansAreReportedOncePerGrowth)
{
    WarningCapture warnings;
    ASSERT_TRUE(harness.loadTone("a"));
    const timeline::PresentedSpan span{0, 1, 2, 3, timeline::SpanEnd::Gap};
    // The queue holds 256; the rest are lost.
    for (int i = 0; i < 266; ++i)
        EngineTestAccess::queueSpan(engine(), handle("a"), span);
    bridge().drainPresentedSpans();
    bridge().drainPresentedSpans();
    for (int i = 0; i < 261; ++i)
        EngineTestAccess::queueSpan(engine(), handle("a"), span);
    bridge().drainPresentedSpans();

    EXPECT_EQ(warnings.lines(),
              (std::vector<std::string>{
                  "AudioBridge: presented-span queue full, 10 spans lost ( 10 in total); proof of play is incomplete",
                  "AudioBridge: presented-span queue full, 5 spans lost ( 15 in total); proof of play is "
                  "incomplete"}));
    EXPECT_EQ(harness.log->spans.size(), 512u);
}

TEST_F(AudioBridgePolling, SignalsCanBeQueuedToOtherThreads)
{
    ASSERT_TRUE(harness.loadTone("a"));
    bridge().play("a", 0, 0);
    std::vector<std::string> received;
    QObject receiver;
    QObject::connect(
        &bridge(), &engine::AudioBridge::sourceSpanPresented, &receiver,
        [&](const QString &id, const timeline::PresentedSpan &span) {
            received.push_back("span " + id.toStdString() + " " + std::to_string(span.sourceEndNs));
        },
        Qt::QueuedConnection);
    QObject::connect(
        &bridge(), &engine::AudioBridge::sourceStateChanged, &receiver,
        [&](const QString &id, ctl::SourceState, ctl::SourceState to) {
            received.push_back("state " + id.toStdString() + " " + ctl::toString(to));
        },
        Qt::QueuedConnection);
    QObject::connect(
        &bridge(), &engine::AudioBridge::faultOccurred, &receiver,
        [&](const engine::EngineFault &fault) { received.push_back("fault " + fault.message.toStdString()); },
        Qt::QueuedConnection);
    EngineTestAccess::queueSpan(engine(), handle("a"), {0, 7, 1, 2, timeline::SpanEnd::Finished});
    raise(Kind::SourceFinished, handle("a"), -1, "");
    raise(Kind::DeviceLost, audioengine::kInvalidSource, 0, "jack:x");

    bridge().drainEngineEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(received, (std::vector<std::string>{"span a 7", "state a Ready", "fault audio device was removed"}));
}

// --- positions and loop passes ------------------------------------------------

TEST_F(AudioBridgePolling, PositionsGoOutOnEveryPollAndLoopStateOnlyOnChange)
{
    ASSERT_TRUE(harness.loadTone("a"));
    bridge().play("a", 0, 0);
    ASSERT_TRUE(harness.pumpUntil([&] { return bridge().sourcePositionNs("a") > 0; }));
    const std::int64_t positionNs = bridge().sourcePositionNs("a");
    harness.log->clear();

    bridge().pollPositions();
    bridge().pollPositions();

    const std::string position = "position a " + std::to_string(positionNs / 1'000'000);
    EXPECT_EQ(harness.log->only("position"), (std::vector<std::string>{position, position}));
    EXPECT_EQ(harness.log->only("loop"), std::vector<std::string>{"loop a 0 out"});
}

// --- bus levels -----------------------------------------------------------------

TEST_F(AudioBridgePolling, BusLevelsGoOutOnEveryThirdPollSkippingRemovedBuses)
{
    ASSERT_TRUE(bridge().addBus("extra"));
    ASSERT_TRUE(bridge().removeBus("fx"));

    bridge().pollPositions();
    bridge().pollPositions();
    EXPECT_TRUE(harness.log->levels.empty());
    bridge().pollPositions();

    EXPECT_EQ(harness.log->only("level"), (std::vector<std::string>{"level music", "level extra"}));
    for (const auto &level : harness.log->levels) {
        ASSERT_EQ(level.rmsDb.size(), 2);
        ASSERT_EQ(level.peakDb.size(), 2);
        // Nothing plays: the meters rest on their floor.
        EXPECT_DOUBLE_EQ(level.rmsDb[0], -96.0);
        EXPECT_DOUBLE_EQ(level.peakDb[1], -96.0);
    }
    harness.log->clear();
    for (int i = 0; i < 3; ++i)
        bridge().pollPositions();
    EXPECT_EQ(harness.log->levels.size(), 2u);
}

} // namespace
