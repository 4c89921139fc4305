// The test tone: its file, when it is refused, how it reaches the engine,
// and the guard that ends a tone the engine never reports.
#include "modules/audio/runtime/AudioManager.h"

#include "modules/audio/runtime/TestToneWave.h"
#include "tests/modules/audio/runtime/ManagerTestSupport.h"

#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using ctl::SourceState;
using runtimetest::ManagerTest;
using runtimetest::MessageLog;

std::int16_t sampleAt(const QByteArray &wave, int frame, int channel)
{
    return qFromLittleEndian<std::int16_t>(wave.constData() + 44 + frame * 4 + channel * 2);
}

TEST(TestToneWaveTest, OneSecondOf1kHzAtMinus20dBFSWithShortFades)
{
    const QByteArray wave = testToneWave();
    ASSERT_EQ(wave.size(), 192044);
    const QByteArray header = QByteArray::fromHex("52494646" "24ee0200" "57415645666d7420" "10000000" "0100" "0200"
                                                  "80bb0000" "00ee0200" "0400" "1000" "64617461" "00ee0200");
    EXPECT_EQ(wave.left(44).toHex(), header.toHex());
    const struct
    {
        int frame;
        std::int16_t value;
    } samples[] = {
        {0, 0},        // silent start
        {12, 164},     // a crest at one twentieth of the fade in
        {252, 3277},   // a crest at full envelope
        {47999, 0},    // silent end
    };
    for (const auto &s : samples) {
        SCOPED_TRACE(s.frame);
        EXPECT_EQ(sampleAt(wave, s.frame, 0), s.value);
    }
    for (int frame = 0; frame < 48000; ++frame)
        ASSERT_EQ(sampleAt(wave, frame, 0), sampleAt(wave, frame, 1)) << frame;
}

class TestToneTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
        start();
    }

    SourceState toneState()
    {
        SourceState state = SourceState::Empty;
        harness->run([&](engine::AudioBridge &b) { state = b.sourceState(AudioManager::kToneSourceId); });
        return state;
    }

    bool toneBusKnown()
    {
        bool known = false;
        harness->run([&](engine::AudioBridge &b) { known = b.knowsBus(AudioManager::kTestToneBusId); });
        return known;
    }
};

TEST_F(TestToneTest, AToneIsLoadedOnItsOwnBusPlayedAndCleanedUp)
{
    ASSERT_TRUE(manager->playTestTone(QStringLiteral("out1")));
    EXPECT_FALSE(manager->playTestTone(QStringLiteral("out1"))) << "one tone at a time";
    harness->settle();
    EXPECT_EQ(toneState(), SourceState::Playing);
    EXPECT_EQ(harness->routesOf(AudioManager::kTestToneBusId), QStringList{"jack:out#0"});
    const QString path = QUrl(manager->testToneUri()).toLocalFile();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), testToneWave());

    // The guard ends a tone the engine never reports as ended.
    auto *guard = [&]() -> QTimer * {
        QTimer *found = nullptr;
        for (QTimer *timer : manager->findChildren<QTimer *>()) {
            if (timer->interval() == 5000 && timer->isActive())
                found = timer;
        }
        return found;
    }();
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(guard->isSingleShot());
    guard->start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard->isActive(); }));
    harness->settle();
    EXPECT_EQ(toneState(), SourceState::Empty);
    EXPECT_FALSE(toneBusKnown());
    EXPECT_TRUE(manager->playTestTone(QStringLiteral("jack:out#1"))) << "an address works as well";
}

TEST_F(TestToneTest, RefusedWhileShowAudioSoundsAndAfterARefusedRoute)
{
    const QString path = QString::fromStdString(facadetest::toneFile(3000));
    harness->run([&](engine::AudioBridge &b) {
        ASSERT_TRUE(b.loadSource(QStringLiteral("show"), path, {config.buses().at(0)->id()}, 0.0, {}));
        b.play(QStringLiteral("show"), 0, 0);
    });
    harness->settle();
    MessageLog log;
    EXPECT_FALSE(manager->playTestTone(QStringLiteral("out1")));
    EXPECT_EQ(log.containing(QStringLiteral("Test tone refused: show audio is playing")).size(), 1);

    harness->run([](engine::AudioBridge &b) { b.stop(QStringLiteral("show"), 500, 0); });
    harness->settle();
    EXPECT_FALSE(manager->playTestTone(QStringLiteral("out1"))) << "a fade out still sounds";

    harness->run([](engine::AudioBridge &b) {
        b.play(QStringLiteral("show"), 0, 0);
        b.pause(QStringLiteral("show"), 0, 0);
    });
    harness->settle();
    // Not an address at all, or no pair.
    EXPECT_FALSE(manager->playTestTone(QStringLiteral("nothing")));
    EXPECT_FALSE(manager->playTestTone(QStringLiteral("jack:out#0")));

    // A device that is not there: refused later, and the next request goes.
    ASSERT_TRUE(manager->playTestTone(QStringLiteral("jack:nowhere#1")));
    harness->settle();
    EXPECT_EQ(log.containing(QStringLiteral("Test tone could not be routed: no free engine bus slot, or the device "
                                            "is not present"))
                  .size(),
              1);
    EXPECT_FALSE(toneBusKnown());
    EXPECT_TRUE(manager->playTestTone(QStringLiteral("out1")));
}

} // namespace
