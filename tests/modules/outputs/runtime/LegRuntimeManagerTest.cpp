#include "modules/outputs/runtime/LegRuntimeManager.h"

#include "engine/clk/ClockService.h"
#include "engine/clk/ReferencePolicy.h"
#include "tests/engine/audioengine/EngineTestSupport.h"
#include "tests/support/Threads.h"

#include "LegRuntimeFakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace legruntimetest;
using enginetest::EngineHarness;
using enginetest::eventually;

namespace {

constexpr std::int64_t kMs = 1'000'000;
const std::string kKey = "canvas-1#house";

const QString kNoEndpointText = QStringLiteral(
    "This destination's audio endpoint could not be created - the engine may have no spare audio slots left for "
    "this session. It will be retried.");

LegSpec spec(const QString &id, const std::string &key = kKey, clk::Rational rate = {60, 1}, bool enabled = true,
             const QString &name = {}, std::int64_t latencyNs = 0)
{
    LegSpec s;
    s.outputId = id;
    s.productionKey = key;
    s.enabled = enabled;
    s.rate = rate;
    s.latencyOffsetNs = latencyNs;
    s.sourceName = name;
    return s;
}

// Everything a manager runs on: a media clock over a jumping steady clock,
// the fake NDI-like factory, a fake production source and the real engine
// (not started until the test says so) behind a recording host.
struct Rig
{
    explicit Rig(bool withHost = true, bool clockRuns = true)
    {
        EngineHarness::Setup setup;
        setup.spareDeviceNodes = 4;
        harness = std::make_unique<EngineHarness>(setup);
        host = std::make_unique<RecordingHost>(*harness->engine);
        if (clockRuns)
            clock.adoptReference(clk::ReferenceSource::SteadyClock, 48000);
        manager = std::make_unique<LegRuntimeManager>(clock, &productions, withHost ? host.get() : nullptr);
        manager->registerFactory(OutputKind::NdiSender, &factory);
        manager->registerFactory(OutputKind::Display, &otherFactory);
    }

    bool startEngine() { return harness->engine->start(enginetest::busesOnly({"main"})); }

    bool ticked(const QString &id, std::uint64_t ticks = 3)
    {
        return eventually([&] { return manager->healthFor(id).value("ticks").toULongLong() >= ticks; });
    }

    QVariant health(const QString &id, const char *key) { return manager->healthFor(id).value(QString::fromLatin1(key)); }

    JumpingWallClock wall;
    clk::ClockService clock{48000, wall};
    FakeFactory factory;
    FakeFactory otherFactory;
    FakeProductions productions;
    std::unique_ptr<EngineHarness> harness;
    std::unique_ptr<RecordingHost> host;
    std::unique_ptr<LegRuntimeManager> manager; // last: goes first
};

// --- reconciling -------------------------------------------------------------------------------

TEST(LegRuntimeManagerTest, ARefusedRateCreatesNothingAndLeavesARunningLegAlone)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {240, 1})});
    EXPECT_TRUE(rig.manager->healthFor("a").isEmpty());
    EXPECT_TRUE(rig.host->created.empty());
    EXPECT_TRUE(rig.factory.made.empty());

    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {50, 1})});
    ASSERT_TRUE(rig.manager->isDriven("a"));
    QSignalSpy status(rig.manager.get(), &LegRuntimeManager::statusChanged);
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {240, 1}, true, {}, 5 * kMs)});
    EXPECT_EQ(status.count(), 0);
    EXPECT_TRUE(rig.manager->isDriven("a"));
    EXPECT_EQ(rig.factory.made.size(), 1u);
    EXPECT_EQ(rig.health("a", "rateNum").toLongLong(), 50);
    EXPECT_EQ(rig.health("a", "latencyMs").toDouble(), 0.0);
}

TEST(LegRuntimeManagerTest, ADisabledSpecMakesTheLegAndItsEndpointButDoesNotRun)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {60, 1}, false, {}, 12 * kMs)});
    EXPECT_EQ(rig.host->created, std::vector<std::string>{"a"});
    EXPECT_EQ(rig.host->leads["a"], 12 * kMs);
    EXPECT_TRUE(rig.factory.made.empty());
    EXPECT_FALSE(rig.manager->isDriven("a"));

    const QVariantMap health = rig.manager->healthFor("a");
    EXPECT_EQ(health.value("driven").toBool(), false);
    EXPECT_EQ(health.value("publishing").toBool(), false);
    EXPECT_EQ(health.value("rateNum").toLongLong(), 0);
    EXPECT_EQ(health.value("rateDen").toLongLong(), 1);
    EXPECT_EQ(health.value("latencyMs").toDouble(), 0.0);
    EXPECT_EQ(health.value("lockStateName").toString(), QStringLiteral("Off"));
    EXPECT_TRUE(rig.manager->healthFor("nobody").isEmpty());
}

TEST(LegRuntimeManagerTest, ARateOrLatencyChangeRetunesTheRunningLegInPlace)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a")});
    ASSERT_TRUE(rig.ticked("a"));
    QSignalSpy status(rig.manager.get(), &LegRuntimeManager::statusChanged);

    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {30000, 1001}, true, {}, 20 * kMs)});
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(rig.factory.made.size(), 1u);
    EXPECT_FALSE(rig.factory.made[0]->closed);
    EXPECT_EQ(rig.health("a", "rateNum").toLongLong(), 30000);
    EXPECT_EQ(rig.health("a", "rateDen").toLongLong(), 1001);
    EXPECT_EQ(rig.health("a", "latencyMs").toDouble(), 20.0);
    EXPECT_EQ(rig.health("a", "selectMs").toDouble(), 20.0);
    EXPECT_EQ(rig.host->leads["a"], 20 * kMs);
    ASSERT_FALSE(rig.productions.rates.empty());
    const FakeProductions::Rate last = rig.productions.rates.back();
    EXPECT_EQ(last.key, kKey);
    EXPECT_EQ(last.rate.num, 30000);
    EXPECT_EQ(last.rate.den, 1001);
    EXPECT_EQ(last.latencyOffsetNs, 20 * kMs);
}

TEST(LegRuntimeManagerTest, ANewSourceNameRestartsTheLeg)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {60, 1}, true, "One")});
    ASSERT_TRUE(rig.manager->isDriven("a"));
    QSignalSpy status(rig.manager.get(), &LegRuntimeManager::statusChanged);

    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {60, 1}, true, "Two")});
    EXPECT_EQ(status.count(), 2);
    ASSERT_EQ(rig.factory.made.size(), 2u);
    EXPECT_TRUE(rig.factory.made[0]->closed);
    EXPECT_TRUE(rig.factory.made[0]->destroyed);
    EXPECT_EQ(rig.factory.made[1]->sourceName, QStringLiteral("Two"));
    EXPECT_TRUE(rig.manager->isDriven("a"));
}

TEST(LegRuntimeManagerTest, ANewProductionMovesTheLegToTheOtherRing)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", "canvas-1#house")});
    QSignalSpy status(rig.manager.get(), &LegRuntimeManager::statusChanged);
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", "canvas-2#house")});

    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(rig.productions.released, std::vector<std::string>{"canvas-1#house"});
    EXPECT_EQ(rig.productions.holders["canvas-1#house"], 0);
    EXPECT_EQ(rig.productions.holders["canvas-2#house"], 1);
    EXPECT_EQ(rig.productions.cleared, std::vector<std::string>{"canvas-1#house"});
    EXPECT_EQ(rig.productions.rates.back().key, "canvas-2#house");
    EXPECT_TRUE(rig.manager->isDriven("a"));
}

TEST(LegRuntimeManagerTest, DroppingAnOutputStopsItForgetsItAndDestroysItsEndpoint)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.factory.failOpen = true;
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a")});
    rig.manager->reconcile(OutputKind::Display, {spec("b")});
    ASSERT_FALSE(rig.manager->lastError("a").isEmpty());
    ASSERT_TRUE(rig.manager->isDriven("b"));

    rig.manager->reconcile(OutputKind::NdiSender, {});
    EXPECT_TRUE(rig.manager->healthFor("a").isEmpty());
    EXPECT_TRUE(rig.manager->lastError("a").isEmpty());
    EXPECT_EQ(rig.host->destroyed, std::vector<std::string>{"a"});
    EXPECT_TRUE(rig.manager->isDriven("b")) << "another kind's legs are not touched";

    rig.manager->reconcile(OutputKind::Display, {});
    EXPECT_FALSE(rig.manager->isDriven("b"));
    EXPECT_TRUE(rig.otherFactory.made[0]->destroyed);
    EXPECT_EQ(rig.host->destroyed, (std::vector<std::string>{"a", "b"}));
}

// The production renders at the fastest rate any of its legs needs.
TEST(LegRuntimeManagerTest, TheFastestLegSetsTheProductionsStreamRate)
{
    Rig rig(false);
    auto expectRate = [&](std::int64_t num, std::int64_t den, std::int64_t latencyNs) {
        ASSERT_FALSE(rig.productions.rates.empty());
        const FakeProductions::Rate &last = rig.productions.rates.back();
        EXPECT_EQ(last.key, kKey);
        EXPECT_EQ(last.rate.num, num);
        EXPECT_EQ(last.rate.den, den);
        EXPECT_EQ(last.latencyOffsetNs, latencyNs);
    };
    const LegSpec fifty = spec("a", kKey, {50, 1}, true, {}, 1 * kMs);
    const LegSpec ntsc = spec("b", kKey, {60000, 1001}, true, {}, 2 * kMs);
    rig.manager->reconcile(OutputKind::NdiSender, {fifty, ntsc});
    expectRate(60000, 1001, 2 * kMs);

    LegSpec ntscOff = ntsc;
    ntscOff.enabled = false;
    rig.manager->reconcile(OutputKind::NdiSender, {fifty, ntscOff});
    expectRate(50, 1, 1 * kMs);

    rig.manager->reconcile(OutputKind::NdiSender, {fifty, ntsc});
    LegSpec fiftyOff = fifty;
    fiftyOff.enabled = false;
    const std::size_t before = rig.productions.rates.size();
    rig.manager->reconcile(OutputKind::NdiSender, {fiftyOff, ntsc});
    EXPECT_EQ(rig.productions.rates.size(), before + 1) << "stopping a leg republishes";
    expectRate(60000, 1001, 2 * kMs);
    EXPECT_TRUE(rig.productions.cleared.empty());

    rig.manager->reconcile(OutputKind::NdiSender, {fiftyOff, ntscOff});
    EXPECT_EQ(rig.productions.cleared, std::vector<std::string>{kKey});

    // Equal rates: the first output in id order decides, not the list's order.
    rig.manager->reconcile(OutputKind::NdiSender,
                           {spec("b", kKey, {50, 1}, true, {}, 7 * kMs), spec("a", kKey, {100, 2}, true, {}, 3 * kMs)});
    expectRate(100, 2, 3 * kMs);
}

TEST(LegRuntimeManagerTest, WithoutAnEngineALegSendsTwoChannelsOfSilenceAt48000)
{
    Rig rig(false);
    rig.factory.format = {0, 0};
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a")});
    ASSERT_TRUE(rig.manager->isDriven("a"));
    ASSERT_EQ(rig.factory.made.size(), 1u);
    const std::shared_ptr<TransportLog> log = rig.factory.made[0];
    ASSERT_TRUE(eventually([&] { return log->audios.load() >= 3; }));
    EXPECT_EQ(log->channels.load(), 2);
    EXPECT_EQ(log->sampleRate.load(), 48000);
    EXPECT_FALSE(log->heardSound.load());
}

// --- failures ----------------------------------------------------------------------------------

struct FailureCase
{
    const char *name;
    std::function<void(Rig &)> arrange;
    // Empty: the start is refused silently, without statusChanged.
    QString error;
};

TEST(LegRuntimeManagerTest, AFailedStartSaysWhyWordForWord)
{
    const FailureCase cases[] = {
        {"EndpointNotCreated", [](Rig &) {}, kNoEndpointText},
        {"ChannelsDiffer",
         [](Rig &rig) {
             ASSERT_TRUE(rig.startEngine());
             rig.factory.format = {1, 48000}; // the engine makes endpoints of two channels at least
         },
         QStringLiteral("This destination's audio endpoint is 2 channels wide, but this output needs 1. Check what "
                        "this destination is routed to.")},
        {"SampleRatesDiffer",
         [](Rig &rig) {
             ASSERT_TRUE(rig.startEngine());
             // Already open at another rate: an open endpoint keeps its format.
             ASSERT_EQ(rig.harness->engine->createAudioEndpoint("a", 2, 44100).sampleRate, 44100);
         },
         QStringLiteral("This destination's audio endpoint runs at 44100 Hz, but this output needs 48000 Hz. Check "
                        "what this destination is routed to.")},
        {"TransportNotOpened",
         [](Rig &rig) {
             ASSERT_TRUE(rig.startEngine());
             rig.factory.failOpen = true;
         },
         QStringLiteral("This destination could not be opened.")},
        {"FactorysOwnText",
         [](Rig &rig) {
             ASSERT_TRUE(rig.startEngine());
             rig.factory.noTransport = true;
             rig.factory.openError = QStringLiteral("The NDI runtime is not installed.");
         },
         QStringLiteral("The NDI runtime is not installed.")},
        {"GateClosed",
         [](Rig &rig) {
             ASSERT_TRUE(rig.startEngine());
             rig.factory.gate = false;
         },
         {}},
        {"NoProductionKey",
         [](Rig &rig) {
             ASSERT_TRUE(rig.startEngine());
             rig.productions.unknownKey.clear();
         },
         {}},
        {"ProductionHasNoRing", [](Rig &rig) { ASSERT_TRUE(rig.startEngine()); }, {}},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.arrange(rig);
        QSignalSpy status(rig.manager.get(), &LegRuntimeManager::statusChanged);
        std::string key = kKey;
        if (std::string(c.name) == "NoProductionKey")
            key.clear();
        if (std::string(c.name) == "ProductionHasNoRing")
            key = rig.productions.unknownKey;
        rig.manager->reconcile(OutputKind::NdiSender, {spec("a", key)});
        EXPECT_FALSE(rig.manager->isDriven("a"));
        EXPECT_EQ(rig.manager->lastError("a"), c.error);
        EXPECT_EQ(status.count(), c.error.isEmpty() ? 0 : 1);
        for (const auto &log : rig.factory.made)
            EXPECT_TRUE(log->destroyed) << "a transport outlived a failed start";
        EXPECT_EQ(rig.host->attachments, std::vector<std::string>{});
    }
}

// The endpoint's failure said "It will be retried": the next reconcile that
// manages to make the endpoint starts the leg.
TEST(LegRuntimeManagerTest, AnEndpointMadeLaterStartsTheLegThatWaitedForIt)
{
    Rig rig;
    QSignalSpy status(rig.manager.get(), &LegRuntimeManager::statusChanged);
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a")});
    EXPECT_EQ(rig.manager->lastError("a"), kNoEndpointText);
    EXPECT_EQ(status.count(), 1);

    // No start attempt while the engine still refuses: the text stays.
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {60, 1}, true, {}, 4 * kMs)});
    EXPECT_EQ(rig.manager->lastError("a"), kNoEndpointText);
    EXPECT_EQ(status.count(), 1);
    EXPECT_FALSE(rig.manager->isDriven("a"));

    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {60, 1}, true, {}, 4 * kMs)});
    EXPECT_TRUE(rig.manager->isDriven("a"));
    EXPECT_TRUE(rig.manager->lastError("a").isEmpty());
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(rig.host->attachments, std::vector<std::string>{"a+"});
    EXPECT_TRUE(rig.ticked("a"));
}

TEST(LegRuntimeManagerTest, TheGateStopsAndRestartsEnabledLegsWithoutAReconcile)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a"), spec("b"), spec("c", kKey, {60, 1}, false)});
    ASSERT_TRUE(rig.manager->isDriven("a"));
    ASSERT_TRUE(rig.manager->isDriven("b"));
    QSignalSpy status(rig.manager.get(), &LegRuntimeManager::statusChanged);

    rig.factory.gate = false;
    rig.manager->refreshGate(OutputKind::NdiSender);
    EXPECT_FALSE(rig.manager->isDriven("a"));
    EXPECT_FALSE(rig.manager->isDriven("b"));
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(rig.productions.cleared, std::vector<std::string>{kKey});

    rig.factory.gate = true;
    rig.manager->refreshGate(OutputKind::NdiSender);
    EXPECT_TRUE(rig.manager->isDriven("a"));
    EXPECT_TRUE(rig.manager->isDriven("b"));
    EXPECT_FALSE(rig.manager->isDriven("c"));
    EXPECT_EQ(status.count(), 4);
    EXPECT_EQ(rig.factory.made.size(), 4u);
    rig.manager->refreshGate(OutputKind::Display);
    EXPECT_EQ(status.count(), 4) << "another kind's gate leaves these alone";
}

// --- health and the ring -----------------------------------------------------------------------

TEST(LegRuntimeManagerTest, ADrivenLegReportsRunnerAndProductionHealth)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a", kKey, {50, 1}, true, {}, 10 * kMs)});
    ASSERT_TRUE(rig.ticked("a"));
    const QVariantMap health = rig.manager->healthFor("a");
    EXPECT_TRUE(health.value("driven").toBool());
    EXPECT_TRUE(health.value("publishing").toBool());
    EXPECT_EQ(health.value("lockStateName").toString(), QStringLiteral("Free"));
    EXPECT_GE(health.value("jitterMs").toDouble(), 0.0);
    EXPECT_EQ(health.value("selectMs").toDouble(), 10.0);
    EXPECT_EQ(health.value("leadMs").toDouble(), 33.0);
    EXPECT_EQ(health.value("ringBytes").toULongLong(), 4096u);
    EXPECT_EQ(health.value("trimShortfallMs").toDouble(), 2.0);
    EXPECT_EQ(health.value("ringError").toString(), QStringLiteral("readback \u00fc slow"));
    EXPECT_EQ(health.value("ringFrames").toInt(), 4);
    EXPECT_EQ(health.value("rateNum").toLongLong(), 50);
    EXPECT_EQ(health.value("rateDen").toLongLong(), 1);
}

TEST(LegRuntimeManagerTest, ADrivenLegWithNothingMeasuredReportsUnknownJitter)
{
    Rig rig(true, false); // the media clock never runs: no tick happens
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a")});
    ASSERT_TRUE(rig.manager->isDriven("a"));
    EXPECT_EQ(rig.health("a", "ticks").toULongLong(), 0u);
    EXPECT_EQ(rig.health("a", "jitterMs").toDouble(), -1.0);
}

TEST(LegRuntimeManagerTest, TheRingTakesUyvyOnlyWhenEveryLegDoesAndIsConsumedWhileSomeoneWatches)
{
    Rig rig(false);
    rig.otherFactory.uyvy = false;
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a")});
    const std::shared_ptr<programimage::ProgramRing> ring = rig.productions.rings.at(kKey);
    EXPECT_TRUE(ring->acceptsFormat(programimage::PixelFormat::Uyvy));
    rig.manager->reconcile(OutputKind::Display, {spec("b")});
    EXPECT_FALSE(ring->acceptsFormat(programimage::PixelFormat::Uyvy));
    rig.manager->reconcile(OutputKind::Display, {});
    EXPECT_TRUE(ring->acceptsFormat(programimage::PixelFormat::Uyvy));

    EXPECT_TRUE(ring->consuming());
    rig.factory.receivers = false;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !ring->consuming(); }));
    rig.factory.receivers = true;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ring->consuming(); }));
}

TEST(LegRuntimeManagerTest, DestroyingTheManagerJoinsEveryLegAndSaysNothing)
{
    Rig rig;
    ASSERT_TRUE(rig.startEngine());
    rig.manager->reconcile(OutputKind::NdiSender, {spec("a"), spec("b", "canvas-2#house")});
    ASSERT_TRUE(rig.ticked("a"));
    ASSERT_TRUE(rig.ticked("b"));
    QSignalSpy status(rig.manager.get(), &LegRuntimeManager::statusChanged);
    rig.manager.reset();
    EXPECT_EQ(status.count(), 0);
    for (const auto &log : rig.factory.made) {
        EXPECT_TRUE(log->closed);
        EXPECT_TRUE(log->destroyed);
    }
    EXPECT_EQ(rig.productions.holders[kKey], 0);
    EXPECT_EQ(rig.productions.holders["canvas-2#house"], 0);
    EXPECT_TRUE(rig.host->destroyed.empty()) << "endpoints outlive the manager";
}

} // namespace
