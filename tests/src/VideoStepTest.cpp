// The Video step of the composition root: the picture side and the show it
// makes on the show thread over the audio facade and its media clock, what
// it publishes before it leaves, the faults and vanished zones it logs, and
// the teardown that destroys it all there before the facade goes.

#include "src/InitSequence.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/ctl/OutputId.h"
#include "engine/show/Show.h"
#include "modules/core/composition/AppScope.h"
#include "modules/core/composition/AppServices.h"
#include "engine/video/VideoEngine.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/outputs/runtime/LegRuntimeManager.h"
#include "modules/video/runtime/CanvasManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/render/CanvasSwitchboard.h"
#include "modules/video/runtime/CanvasContent.h"
#include "modules/video/runtime/CanvasManager.h"
#include "modules/video/runtime/ShowDomain.h"
#include "tests/src/CompositionTestSupport.h"
#include "tests/src/support/VideoStepSingletons.h"

#include <QCoreApplication>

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

TEST(VideoStep, ThePictureSideLivesOnTheShowThreadAndIsPublishedBeforeTheStepLeaves)
{
    MessageLog log;
    ConfigManager config;
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, composition_test::rootOptions());
    EXPECT_EQ(root->videoEngine(), nullptr);
    EXPECT_EQ(root->switchboard(), nullptr);

    // What is published when the step leaves, once per start.
    int left = 0;
    QStringList unpublished;
    QObject::connect(root.get(), &InitSequence::videoInitialized, root.get(), [&] {
        ++left;
        QList<QPair<const char *, const void *>> singletons = picture_show::videoStepSingletons();
        singletons += {
            {"video engine", root->videoEngine()},
            {"switchboard", root->switchboard()},
            {"canvas content", root->canvasContent()},
            {"overlay pictures", root->overlayPictures().get()},
            {"show", root->show()},
        };
        for (const auto &[name, object] : singletons) {
            if (!object)
                unpublished << QString::fromLatin1(name);
        }
    });
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(unpublished.isEmpty()) << unpublished.join(QLatin1Char(' ')).toStdString();

    const QList<QPair<QString, QObject *>> showThreadObjects = {
        {QStringLiteral("engine"), root->videoEngine()},
        {QStringLiteral("content"), root->canvasContent()},
        {QStringLiteral("switchboard"), root->switchboard()},
        {QStringLiteral("show"), root->show()},
    };
    for (const auto &[name, object] : showThreadObjects) {
        ASSERT_NE(object, nullptr) << name.toStdString();
        EXPECT_EQ(object->thread()->objectName(), QStringLiteral("show")) << name.toStdString();
    }
    // The canvas manager reads the engine's media clock, the facade's.
    EXPECT_EQ(root->videoEngine()->clockService(), &root->audioBridge()->clockService());
    EXPECT_EQ(root->canvasManager()->content(), root->canvasContent());
    EXPECT_EQ(root->canvasContent()->parent(), nullptr) << "released to the show domain";

    // Teardown: the show, then the switchboard, the content after the
    // canvas manager, the video engine and last the facade, all on the show
    // thread.
    QStringList destroyed;
    for (const auto &[name, object] : showThreadObjects + QList<QPair<QString, QObject *>>{
                                                              {QStringLiteral("facade"), root->audioBridge()},
                                                              {QStringLiteral("manager"), root->canvasManager()}}) {
        QObject::connect(
            object, &QObject::destroyed, object,
            [&destroyed, name] { destroyed << name + QLatin1Char(' ') + QThread::currentThread()->objectName(); },
            Qt::DirectConnection);
    }
    const QThread *gui = QThread::currentThread();
    root.reset();
    EXPECT_EQ(QThread::currentThread(), gui);
    const QString guiName = gui->objectName();
    EXPECT_EQ(destroyed, (QStringList{QStringLiteral("show show"), QStringLiteral("switchboard show"),
                                      QStringLiteral("manager ") + guiName, QStringLiteral("content show"),
                                      QStringLiteral("engine show"), QStringLiteral("facade show")}));
    EXPECT_FALSE(log.contains(QStringLiteral("Destroyed while thread")));
    EXPECT_FALSE(log.contains(QStringLiteral("different thread")));
}

TEST(VideoStep, CanvasFaultsAndClaimsOnVanishedZonesAreLogged)
{
    MessageLog log;
    ConfigManager config;
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, composition_test::rootOptions());
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
    CanvasData *main = root->canvasConfig().addCanvas(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    const std::string mainId = main->canvasId().toStdString();

    // Both reports come from the show thread, as the engine and the show
    // raise them.
    root->showThread()->runAndWait([&] {
        emit root->videoEngine()->canvasFaultOccurred(QStringLiteral("A"), QStringLiteral("M"));
        emit root->show()->unresolvedZone(ctl::OutputId::zone(mainId, "Home"));
        emit root->show()->unresolvedZone(ctl::OutputId::zone("gone", "Away"));
        emit root->show()->unresolvedZone(ctl::OutputId{ctl::OutputId::Zone, "nohash"});
    });
    const QString tail = QStringLiteral("-- the section no longer exists on this surface");
    const struct
    {
        QtMsgType type;
        QString category;
        QString text;
    } expected[] = {
        {QtCriticalMsg, QStringLiteral("svl.core.error"), QStringLiteral("video generic fault: M (component: A)")},
        {QtWarningMsg, QStringLiteral("svl.core.config"),
         QStringLiteral("Output claim addresses nothing: zone \"Home\" on canvas \"Main\" \"%1\" ")
                 .arg(main->canvasId()) + tail},
        {QtWarningMsg, QStringLiteral("svl.core.config"),
         QStringLiteral("Output claim addresses nothing: zone \"Away\" on canvas \"<unknown>\" \"gone\" ") + tail},
        {QtWarningMsg, QStringLiteral("svl.core.config"),
         QStringLiteral("Output claim addresses nothing: zone \"\" on canvas \"<unknown>\" \"nohash\" ") + tail},
    };
    const auto found = [&log](QtMsgType type, const QString &category, const QString &text) {
        for (const MessageLog::Message &message : log.messages()) {
            if (message.type == type && message.category == category && message.text == text)
                return true;
        }
        return false;
    };
    for (const auto &line : expected) {
        SCOPED_TRACE(line.text.toStdString());
        EXPECT_TRUE(QTest::qWaitFor([&] { return found(line.type, line.category, line.text); }, kWaitMs));
    }
    root.reset();
}

} // namespace
