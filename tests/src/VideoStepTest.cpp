// The Video step of the composition root: the show it makes on the show
// thread over the audio facade and its media clock, and the teardown that
// destroys it there before the facade goes.

#include "src/InitSequence.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/show/Show.h"
#include "modules/core/composition/AppScope.h"
#include "modules/core/composition/AppServices.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/outputs/runtime/LegRuntimeManager.h"
#include "modules/video/runtime/CanvasManager.h"
#include "modules/core/runtime/CoreManager.h"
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

TEST(VideoStep, TheShowLivesOnTheShowThreadOverTheFacadeAndGoesBeforeIt)
{
    MessageLog log;
    ConfigManager config;
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, composition_test::rootOptions());
    EXPECT_EQ(root->show(), nullptr);

    show::Show *atVideo = nullptr;
    QObject::connect(root.get(), &InitSequence::videoInitialized, root.get(), [&] { atVideo = root->show(); });
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));

    const QPointer<show::Show> made = root->show();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(atVideo, made.data()) << "made by the Video step";
    EXPECT_EQ(made->thread()->objectName(), QStringLiteral("show"));
    ASSERT_NE(root->audioBridge(), nullptr);
    EXPECT_EQ(made->clockService(), &root->audioBridge()->clockService());

    QStringList destroyed;
    const auto note = [&destroyed](const QString &what) {
        return [&destroyed, what] { destroyed << what + QLatin1Char(' ') + QThread::currentThread()->objectName(); };
    };
    QObject::connect(made.data(), &QObject::destroyed, made.data(), note(QStringLiteral("show")),
                     Qt::DirectConnection);
    QObject::connect(root->audioBridge(), &QObject::destroyed, root->audioBridge(), note(QStringLiteral("facade")),
                     Qt::DirectConnection);
    root.reset();
    EXPECT_TRUE(made.isNull());
    EXPECT_EQ(destroyed, (QStringList{QStringLiteral("show show"), QStringLiteral("facade show")}));
    EXPECT_FALSE(log.contains(QStringLiteral("Destroyed while thread")));
}

TEST(VideoStep, TheLegRuntimeRunsOnTheFacadeClockAndGoesBeforeTheCanvasManager)
{
    MessageLog log;
    ConfigManager config;
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, composition_test::rootOptions());
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
    ASSERT_NE(root->audioBridge(), nullptr);

    const QPointer<LegRuntimeManager> legs = AppScope::services()->legRuntime;
    ASSERT_FALSE(legs.isNull()) << "made with the facade's media clock and recorded for the hosted modules";
    EXPECT_EQ(legs->parent(), root.get());
    EXPECT_FALSE(log.contains(QStringLiteral("No media timebase available")));

    QStringList destroyed;
    QObject::connect(legs.data(), &QObject::destroyed, legs.data(), [&destroyed] { destroyed << QStringLiteral("legs"); },
                     Qt::DirectConnection);
    QObject::connect(root->canvasManager(), &QObject::destroyed, root->canvasManager(),
                     [&destroyed] { destroyed << QStringLiteral("canvases"); }, Qt::DirectConnection);
    root.reset();
    EXPECT_EQ(destroyed, (QStringList{QStringLiteral("legs"), QStringLiteral("canvases")}))
        << "legs give their rings back while the canvas manager still exists";
}

} // namespace
