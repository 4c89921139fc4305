// The playback services the composition root makes in its Library step: the
// playback event bus on the show thread and the output activity probe that
// follows the show once the Video step made it.

#include "src/InitSequence.h"

#include "engine/show/OutputActivityProbe.h"
#include "engine/show/Show.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/video/runtime/ShowDomain.h"
#include "tests/src/CompositionTestSupport.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

using composition_test::MessageLog;

constexpr int kWaitMs = 20000;

TEST(PlaybackWiring, TheProbeFollowsTheShowAndTheBusLivesAndDiesOnTheShowThread)
{
    MessageLog log;
    ConfigManager config;
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, composition_test::rootOptions());
    EXPECT_EQ(root->playbackBus(), nullptr);
    EXPECT_EQ(root->outputActivity(), nullptr);

    bool madeInLibraryStep = false;
    QObject::connect(root.get(), &InitSequence::libraryInitialized, root.get(), [&] {
        madeInLibraryStep = root->playbackBus() && root->outputActivity() && !root->show();
    });
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
    EXPECT_TRUE(madeInLibraryStep);

    const QPointer<PlaybackEventBus> bus = root->playbackBus();
    ASSERT_FALSE(bus.isNull());
    EXPECT_EQ(bus->thread()->objectName(), QStringLiteral("show"));
    EXPECT_EQ(bus->parent(), nullptr);

    show::OutputActivityProbe *probe = root->outputActivity();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->thread(), root->thread());
    EXPECT_FALSE(probe->isLive());

    // The show reports on its own thread; the probe hears it on the GUI
    // thread.
    QSignalSpy live(probe, &show::OutputActivityProbe::liveChanged);
    show::Show *s = root->show();
    root->showThread()->runAndWait(
        [s] { emit s->onAir(QStringLiteral("claim"), {QStringLiteral("canvas:main")}, 1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.count() == 1; }, kWaitMs));
    EXPECT_TRUE(live[0][0].toBool());
    EXPECT_TRUE(probe->isLive());

    QString destroyedOn;
    QObject::connect(bus.data(), &QObject::destroyed, bus.data(),
                     [&destroyedOn] { destroyedOn = QThread::currentThread()->objectName(); }, Qt::DirectConnection);
    root.reset();
    EXPECT_TRUE(bus.isNull());
    EXPECT_EQ(destroyedOn, QStringLiteral("show"));
    EXPECT_FALSE(log.contains(QStringLiteral("Destroyed while thread")));
}

} // namespace
