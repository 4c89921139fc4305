// The audio manager keeps the engine in step with the buses: settings at
// start, buses added and removed, routes from the same rules as start-up,
// mutes, and the pre-fade-listen buses.
#include "modules/audio/runtime/AudioManager.h"

#include "engine/audioengine/Decibels.h"
#include "modules/audio/runtime/PFLPlayer.h"
#include "tests/modules/audio/runtime/ManagerTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>

namespace {

using runtimetest::ManagerTest;
using runtimetest::MessageLog;

float gainOf(double dB)
{
    return static_cast<float>(audioengine::dbToLinear(dB));
}

class AudioManagerTest : public ManagerTest
{
};

TEST_F(AudioManagerTest, StartHandsEveryBusSettingToTheEngineWithoutAddingBuses)
{
    AudioBusData *main = config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
    main->setMasterVolume(-6.0f);
    main->setEqEnabled(false);
    main->setMonoSumming(true);
    main->setEqConfig(QStringLiteral("1,,3"));
    AudioBusData *wide = config.createBus(QStringLiteral("Wide"), QStringLiteral("out2"));
    wide->setEqConfig(QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12"));
    start();

    const audioengine::Engine::BusNode mainNode = harness->busNode(main->id());
    EXPECT_FLOAT_EQ(mainNode.masterGain, gainOf(-6.0));
    EXPECT_FALSE(mainNode.eqEnabled);
    EXPECT_TRUE(mainNode.monoSumming);
    EXPECT_EQ(mainNode.eqBandGains, (std::array<double, 10>{1, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(harness->busNode(wide->id()).eqBandGains, (std::array<double, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(harness->routesOf(main->id()), QStringList{"jack:out#0"});

    QList<QString> engineBuses;
    harness->run([&](engine::AudioBridge &b) { engineBuses = b.busIds(); });
    EXPECT_EQ(engineBuses, (QList<QString>{main->id(), wide->id()}));
    EXPECT_EQ(manager->loadedBusIds(), (QStringList{main->id(), wide->id()}));
    QStringList sorted = manager->loadedBusIds();
    sorted.sort();
    EXPECT_EQ(manager->busIds(), sorted);
    EXPECT_TRUE(manager->isDspApplied(main->id()));

    // Band 1 keeps what it had: an empty element sets nothing.
    harness->run([&](engine::AudioBridge &b) { b.setBusEqBandGain(main->id(), 1, 5.0); });
    main->setEqConfig(QStringLiteral("-1,,-3"));
    harness->settle();
    EXPECT_EQ(harness->busNode(main->id()).eqBandGains, (std::array<double, 10>{-1, 5, -3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(AudioManagerTest, AMuteHoldsTheBusSilentUntilUnmutedOrItsVolumeIsEdited)
{
    AudioBusData *main = config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
    AudioBusData *other = config.createBus(QStringLiteral("Other"), QStringLiteral("out2"));
    main->setMasterVolume(-2.0f);
    start();
    QSignalSpy mutes(manager.get(), &AudioManager::busMuteChanged);

    manager->toggleBusMute(QString());
    harness->settle();
    EXPECT_TRUE(manager->isBusMuted(main->id())) << "an empty id is the first bus taken over";
    EXPECT_TRUE(main->muted());
    EXPECT_FLOAT_EQ(harness->busNode(main->id()).masterGain, gainOf(-144.0));
    EXPECT_FALSE(other->muted());

    // Editing the volume unmutes, and the new volume is what the engine gets.
    main->setMasterVolume(-9.0f);
    harness->settle();
    EXPECT_FALSE(manager->isBusMuted(main->id()));
    EXPECT_FLOAT_EQ(harness->busNode(main->id()).masterGain, gainOf(-9.0));
    ASSERT_EQ(mutes.count(), 2);
    EXPECT_EQ(mutes.at(1), (QList<QVariant>{main->id(), false}));

    // A later edit no longer goes through the mute.
    main->setMasterVolume(-4.0f);
    harness->settle();
    EXPECT_FLOAT_EQ(harness->busNode(main->id()).masterGain, gainOf(-4.0));
    EXPECT_EQ(mutes.count(), 2);
}

TEST_F(AudioManagerTest, ARemovedMutedBusIsUnmutedBeforeItIsForgotten)
{
    config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
    AudioBusData *gone = config.createBus(QStringLiteral("Gone"), QStringLiteral("out2"));
    const QString id = gone->id();
    start();
    manager->setBusMuted(id, true);
    bool knownWhenUnmuted = false;
    QObject::connect(manager.get(), &AudioManager::busMuteChanged, manager.get(),
                     [&](const QString &bus, bool muted) {
                         if (bus == id && !muted)
                             knownWhenUnmuted = manager->busIds().contains(id);
                     });

    ASSERT_TRUE(config.deleteBus(id));
    harness->settle();
    EXPECT_TRUE(knownWhenUnmuted);
    EXPECT_FALSE(manager->busIds().contains(id));
    EXPECT_FALSE(manager->loadedBusIds().contains(id));
    EXPECT_FALSE(manager->isDspApplied(id));
    bool known = true;
    harness->run([&](engine::AudioBridge &b) { known = b.knowsBus(id); });
    EXPECT_FALSE(known);
}

// The configuration deletes a bus before it says so; whoever asks about
// outputs in between must not reach the deleted bus.
TEST_F(AudioManagerTest, OutputQuestionsWhileABusIsDeletedReadItAsAbsent)
{
    AudioBusData *gone = config.createBus(QStringLiteral("Gone"), QStringLiteral("out1"));
    start();
    QList<bool> driven;
    QObject::connect(&config, &AudioConfigManager::busesChanged, manager.get(), [&] {
        driven << manager->isOutputDriven(QStringLiteral("out1"));
        driven << manager->legHealth(QStringLiteral("out1")).value(QStringLiteral("driven")).toBool();
    });
    ASSERT_TRUE(config.deleteBus(gone->id()));
    EXPECT_EQ(driven, (QList<bool>{false, false}));
}

TEST_F(AudioManagerTest, AnAddedBusGetsASlotItsSettingsAndItsRoutesThenThePreFadeListenList)
{
    config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
    start();
    QStringList order;
    QObject::connect(manager.get(), &AudioManager::pflBusIdsChanged, manager.get(),
                     [&](const QStringList &) { order << QStringLiteral("pfl %1").arg(manager->busIds().size()); });

    AudioBusData *added = config.createBus(QStringLiteral("Added"), QStringLiteral("out1"));
    harness->settle();
    EXPECT_EQ(order, QStringList{"pfl 2"}) << "the bus is taken over before the pre-fade-listen list follows";
    EXPECT_EQ(harness->routesOf(added->id()), QStringList{"jack:out#0"});
    EXPECT_FLOAT_EQ(harness->busNode(added->id()).masterGain, 1.0f);

    added->setPfl(true);
    EXPECT_EQ(manager->pflPlayer()->busIds(), QList<QString>{added->id()});

    MessageLog log;
    manager->onBusAdded(added);
    harness->settle();
    EXPECT_EQ(log.containing(QStringLiteral("Bus already exists:")).size(), 1);
}

TEST_F(AudioManagerTest, RefusalsOfTheEngineAreLoggedWithWhatWasAsked)
{
    AudioBusData *main = config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
    start(/*spareBuses=*/0);
    MessageLog log;

    AudioBusData *late = config.createBus(QStringLiteral("Late"), QStringLiteral("out2"));
    harness->settle();
    EXPECT_EQ(log.containing(QStringLiteral("has no slot in the audio engine")).size(), 1);
    EXPECT_EQ(log.containing(QStringLiteral("cannot be routed on busAdded")).size(), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(manager->loadedBusIds().contains(late->id())) << "kept: later routing says why it is silent";

    // A device that is not there: the bus stays where it was.
    registry.upsert(audio_test::deviceOutput(QStringLiteral("gone"), QStringLiteral("jack:gone#1")));
    main->addOutputLeg(QStringLiteral("gone"));
    harness->settle();
    const QStringList refused = log.containing(QStringLiteral("Refused to route bus"));
    ASSERT_FALSE(refused.isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(refused.at(0).contains(QStringLiteral("(\"jack:out#0\", \"jack:gone#0\") on legsChanged")))
        << refused.at(0).toStdString();
    EXPECT_EQ(harness->routesOf(main->id()), QStringList{"jack:out#0"});
}

// Start-up and run time route a bus by the same rules: without an enabled
// leg a normal bus plays on the system default device.
TEST_F(AudioManagerTest, ABusWithoutAnEnabledLegPlaysOnTheDefaultDeviceAtStartAndAfterALegsChange)
{
    AudioBusData *main = config.createBus(QStringLiteral("Main"), QString());
    start();
    const QStringList atStart = harness->routesOf(main->id());
    EXPECT_EQ(atStart, QStringList{"#0"});

    main->addOutputLeg(QStringLiteral("out1"));
    harness->settle();
    EXPECT_EQ(harness->routesOf(main->id()), QStringList{"jack:out#0"});

    main->setLegEnabled(QStringLiteral("out1"), false);
    harness->settle();
    EXPECT_EQ(harness->routesOf(main->id()), atStart);
}

} // namespace
