// Pre-fade listen as the engine sees it: loads, unloads, cue sets, known
// durations, seeks, and commands that arrive in the order given.
#include "modules/audio/runtime/PFLPlayer.h"

#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/library/models/CuePoint.h"
#include "modules/library/models/CueSet.h"
#include "tests/modules/audio/runtime/RuntimeTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using ctl::SourceState;
using runtimetest::BridgeHarness;

const QString kPfl = QStringLiteral("pfl");

class PFLPlayerTest : public ::testing::Test
{
protected:
    PFLPlayerTest()
    {
        player.setSourceHandle(&status);
        QObject::connect(harness.bridge, &engine::AudioBridge::sourceStateChanged, &context,
                         [this](const QString &id, SourceState from, SourceState to) {
                             if (id == kPfl)
                                 states << QStringLiteral("%1->%2").arg(ctl::toString(from), ctl::toString(to));
                         });
    }

    QString tone(std::int64_t ms = 3000) { return QString::fromStdString(facadetest::toneFile(ms)); }

    BridgeHarness harness;
    AudioSourceStatus status{kPfl, harness.bridge};
    PFLPlayer player{{QStringLiteral("fx")}, harness.bridge};
    QObject context;
    QStringList states;
};

TEST_F(PFLPlayerTest, ALoadReachesTheEngineOncePerFileAndTrim)
{
    QSignalSpy names(&player, &PFLPlayer::filenameChanged);
    player.load(tone(), -3.0);
    player.load(tone(), -3.0);
    harness.settle();
    EXPECT_EQ(states, (QStringList{"Empty->Loading", "Loading->Ready"}));
    EXPECT_EQ(names.count(), 1);

    // The same file at another trim loads again, under the same name.
    states.clear();
    player.load(tone(), -6.0);
    harness.settle();
    EXPECT_EQ(states, (QStringList{"Ready->Loading", "Loading->Ready"}));
    EXPECT_EQ(names.count(), 1);

    // An empty name unloads.
    states.clear();
    player.setFilename(QString());
    harness.settle();
    EXPECT_EQ(states, QStringList{"Ready->Empty"});
    EXPECT_EQ(names.count(), 2);
    EXPECT_TRUE(player.filename().isEmpty());
}

TEST_F(PFLPlayerTest, LoadThenPlayReachTheEngineInThatOrder)
{
    player.load(tone(), 0.0);
    player.play();
    harness.settle();
    EXPECT_EQ(states, (QStringList{"Empty->Loading", "Loading->Ready", "Ready->Playing"}));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_NEAR(player.length(), 3.0, 0.05);
}

TEST_F(PFLPlayerTest, CueSetsKnownDurationsAndSeeksAsTheEngineReceivesThem)
{
    player.load(tone(), 0.0);
    CueSet set;
    const struct
    {
        engine::CuePointType type;
        qint64 positionNs;
    } points[] = {{engine::CuePointType::CueIn, 100'000'000},
                  {engine::CuePointType::Marker, 200'000'000},
                  {engine::CuePointType::LoopStart, 300'000'000}};
    for (const auto &p : points) {
        auto *point = new CuePoint;
        point->setType(p.type);
        point->setPosition(p.positionNs);
        set.addPoint(point);
    }
    player.setCueSet(&set);
    player.setKnownDurationSec(0.0);
    harness.settle();

    std::vector<std::pair<std::int32_t, std::int64_t>> cues;
    for (const timeline::CuePoint &cue : engine::AudioBridgeTestAccess::cues(*harness.bridge, kPfl))
        cues.emplace_back(cue.kind, cue.positionNs);
    EXPECT_EQ(cues, (std::vector<std::pair<std::int32_t, std::int64_t>>{{0, 100'000'000}, {2, 300'000'000}}));
    EXPECT_EQ(engine::AudioBridgeTestAccess::knownDurationNs(*harness.bridge, kPfl), -1);

    player.setKnownDurationSec(2.5);
    harness.settle();
    EXPECT_EQ(engine::AudioBridgeTestAccess::knownDurationNs(*harness.bridge, kPfl), 2'500'000'000);

    player.clearCueSet();
    harness.settle();
    EXPECT_TRUE(engine::AudioBridgeTestAccess::cues(*harness.bridge, kPfl).empty());

    QSignalSpy seeked(&player, &PFLPlayer::seeked);
    player.playFrom(1.5);
    EXPECT_EQ(seeked.count(), 1) << "before the engine has acted";
    harness.settle();
    // The engine publishes the new playhead once its decoder has moved.
    std::int64_t positionNs = 0;
    EXPECT_TRUE(enginetest::eventually([&] {
        harness.run([&](engine::AudioBridge &b) { positionNs = b.sourcePositionNs(kPfl); });
        return positionNs == 1'500'000'000;
    })) << positionNs;
    EXPECT_EQ(states.last(), QStringLiteral("Ready->Playing"));
}

TEST_F(PFLPlayerTest, BusesChangeTheLoadedSourcesRoutingOrOnlyTheNextLoad)
{
    player.setBusIds({QStringLiteral("music")});
    player.load(tone(), 0.0);
    harness.settle();
    const auto busesOf = [&] {
        std::vector<int> buses;
        harness.flush();
        harness.run([&](engine::AudioBridge &b) {
            if (auto *slot = audioengine::EngineTestAccess::slot(engine::AudioBridgeTestAccess::engine(b),
                                                                 b.handleFor(kPfl))) {
                for (const auto &binding : slot->bindings)
                    buses.push_back(binding.bus);
            }
        });
        return buses;
    };
    const int music = harness.engine().busIndexOf("music");
    const int fx = harness.engine().busIndexOf("fx");
    EXPECT_EQ(busesOf(), std::vector<int>{music});

    player.setBusIds({QStringLiteral("fx")});
    harness.settle();
    EXPECT_EQ(busesOf(), std::vector<int>{fx});
}

TEST(PFLPlayerWithoutBridge, StoresTheNameAndSendsNothing)
{
    PFLPlayer player({QStringLiteral("fx")}, nullptr);
    QSignalSpy names(&player, &PFLPlayer::filenameChanged);
    QSignalSpy seeked(&player, &PFLPlayer::seeked);
    player.load(QStringLiteral("/media/a.wav"), 2.0);
    player.playFrom(1.0);
    player.setPosition(1.0);
    EXPECT_EQ(player.filename(), QStringLiteral("/media/a.wav"));
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(seeked.count(), 0);
    EXPECT_FALSE(player.isPlaying());
}

} // namespace
