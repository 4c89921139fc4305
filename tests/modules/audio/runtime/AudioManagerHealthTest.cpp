// Route leads, leg health and clock status: what the engine is told and
// what the outputs screens are shown.
#include "modules/audio/runtime/AudioManager.h"

#include "tests/modules/audio/runtime/ManagerTestSupport.h"

#include <gtest/gtest.h>

namespace {

using runtimetest::ManagerTest;

class AudioManagerHealthTest : public ManagerTest
{
protected:
    void setLatency(const QString &outputId, std::int64_t ns)
    {
        auto output = audio_test::deviceOutput(outputId, registry.output(outputId)->address);
        output.latencyOffsetNs = ns;
        registry.upsert(output);
        registry.notifyClaimsChanged();
    }

    // The lead of the bus's route number `n` in the engine; -1 without one.
    std::int64_t engineLead(const QString &busId, std::size_t n = 0)
    {
        const auto routes = harness->busNode(busId).routes;
        return n < routes.size() ? routes[n].leadNs : -1;
    }

    // The facade reports levels, which is when the snapshot may refresh.
    void reportLevels()
    {
        harness->run([](engine::AudioBridge &b) { b.emitBusLevels(); });
        harness->settle();
    }
};

TEST_F(AudioManagerHealthTest, LatencyBecomesOneLeadPerRouteSentOnceUntilAnswered)
{
    AudioBusData *main = config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
    start();
    setLatency(QStringLiteral("out1"), 20'000'000);
    harness->settle();
    EXPECT_EQ(engineLead(main->id()), 20'000'000);
    EXPECT_DOUBLE_EQ(manager->legHealth(QStringLiteral("out1")).value(QStringLiteral("leadMs")).toDouble(), 20.0);

    // A second pass before the answer sends nothing: the lead the engine
    // holds meanwhile stays.
    setLatency(QStringLiteral("out1"), 30'000'000);
    harness->run([&](engine::AudioBridge &b) { b.setBusRouteLeadNs(main->id(), QStringLiteral("jack:out"), 0, 7); });
    manager->pushLegLeads();
    harness->settle();
    EXPECT_EQ(engineLead(main->id()), 7);

    // A route that goes loses its entries: when it is back, the next pass
    // sends its lead again.
    main->setLegEnabled(QStringLiteral("out1"), false);
    harness->settle();
    main->setLegEnabled(QStringLiteral("out1"), true);
    harness->settle();
    manager->pushLegLeads();
    harness->settle();
    EXPECT_EQ(engineLead(main->id()), 30'000'000);
}

TEST_F(AudioManagerHealthTest, ARefusedLeadIsSentAgainAtTheNextPass)
{
    AudioBusData *main = config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
    start();
    // A device that is not there yet: the route and its lead are refused.
    auto late = audio_test::deviceOutput(QStringLiteral("late"), QStringLiteral("jack:late#1"));
    late.latencyOffsetNs = 5'000'000;
    registry.upsert(late);
    main->addOutputLeg(QStringLiteral("late"));
    harness->settle();
    EXPECT_EQ(harness->routesOf(main->id()), QStringList{"jack:out#0"});

    harness->devices.provider->addDevice(enginetest::jackDevice("late"));
    harness->run([&](engine::AudioBridge &b) {
        ASSERT_TRUE(b.setBusRoutes(main->id(), {{QStringLiteral("jack:out"), 0}, {QStringLiteral("jack:late"), 0}}));
    });
    manager->pushLegLeads();
    harness->settle();
    EXPECT_EQ(engineLead(main->id(), 1), 5'000'000);
}

TEST_F(AudioManagerHealthTest, LegHealthOfUnknownAndKnownOutputs)
{
    AudioBusData *main = config.createBus(QStringLiteral("Main"), QString());
    main->setLegs({Leg{QStringLiteral("nowhere"), true, 0}, Leg{QStringLiteral("out1"), true, 0}});
    start();

    const QVariantMap unknown = manager->legHealth(QStringLiteral("nowhere"));
    EXPECT_TRUE(unknown.value(QStringLiteral("driven")).toBool()) << "driven comes from the legs alone";
    EXPECT_EQ(unknown.value(QStringLiteral("ticks")).toULongLong(), 0u);
    EXPECT_EQ(unknown.value(QStringLiteral("selectMs")).toDouble(), 0.0);
    EXPECT_EQ(unknown.value(QStringLiteral("lockStateName")).toString(), QStringLiteral("Unlocked"));
    EXPECT_FALSE(unknown.value(QStringLiteral("clockSource")).toBool());
    EXPECT_EQ(unknown.size(), 14);

    setLatency(QStringLiteral("out1"), 12'000'000);
    const QVariantMap before = manager->legHealth(QStringLiteral("out1"));
    EXPECT_EQ(before.value(QStringLiteral("leadMs")).toDouble(), 0.0) << "no lead confirmed yet";
    EXPECT_DOUBLE_EQ(before.value(QStringLiteral("selectMs")).toDouble(), 12.0);
    EXPECT_FALSE(before.value(QStringLiteral("clockSource")).toBool()) << "nothing sampled yet";
    EXPECT_TRUE(manager->clockStatus().referenceDeviceId.isEmpty());
    EXPECT_EQ(manager->clockStatus().sampleRate, 0);

    reportLevels();
    const AudioManager::ClockStatus clock = manager->clockStatus();
    EXPECT_EQ(clock.referenceDeviceId, QStringLiteral("jack:out"));
    EXPECT_EQ(clock.sampleRate, 48000);
    EXPECT_FALSE(clock.lockStateName.isEmpty());
    const QVariantMap after = manager->legHealth(QStringLiteral("out1"));
    EXPECT_TRUE(after.value(QStringLiteral("clockSource")).toBool());
    EXPECT_DOUBLE_EQ(after.value(QStringLiteral("leadMs")).toDouble(), 12.0);

    // At most one refresh per 250 ms of the steady clock.
    harness->run([](engine::AudioBridge &b) { b.setClockReferencePolicy(QStringLiteral("internal"), {}); });
    harness->flush();
    nowMs += 249;
    reportLevels();
    EXPECT_EQ(manager->clockStatus().referenceDeviceId, QStringLiteral("jack:out"));
    nowMs += 1;
    reportLevels();
    EXPECT_TRUE(manager->clockStatus().referenceDeviceId.isEmpty());
}

} // namespace
