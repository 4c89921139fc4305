#include "modules/basecontent/runtime/BaseContentController.h"
#include "modules/basecontent/runtime/BaseContentShowCore.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "tests/engine/show/ShowTestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Calls = std::vector<std::string>;

// The controller over canvases made here; its core stays on this thread,
// so every post runs at once.
class ControllerTest : public ::testing::Test {
protected:
    CanvasData *addCanvas(const QString &id, const QString &name, const CanvasIdleContent &idle)
    {
        auto *canvas = new CanvasData(id, &canvases);
        canvas->setName(name);
        canvas->setEnabled(true);
        canvas->setIdleContent(idle);
        canvases.addCanvas(canvas);
        return canvas;
    }

    void makeController()
    {
        BaseContentController::Deps deps;
        deps.canvasConfig = &canvases;
        deps.show = &show;
        deps.mediaUrl = [this](const QString &id) {
            resolved << id;
            return id == QLatin1String("known") ? QStringLiteral("file:///known.png") : QString();
        };
        deps.nowMs = [] { return qint64{0}; };
        controller = std::make_unique<BaseContentController>(deps);
    }

    std::vector<std::string> calls() { return std::exchange(show.calls, {}); }

    static CanvasIdleContent image(const QString &mediaId, const QString &backupId = {})
    {
        CanvasIdleContent idle;
        idle.kind = CanvasIdleContent::Image;
        idle.mediaEntryId = mediaId;
        if (!backupId.isEmpty()) {
            idle.backupKind = CanvasIdleContent::Image;
            idle.backupMediaEntryId = backupId;
        }
        return idle;
    }

    showtest::ShowRecorder show;
    CanvasConfigManager canvases;
    QStringList resolved;
    std::unique_ptr<BaseContentController> controller;
};

TEST_F(ControllerTest, UnresolvableImageGoesToTheBackupAndMirrorsWhatIsOnAir)
{
    addCanvas("C", "Main", image("missing", "known"));
    makeController();
    EXPECT_EQ(calls(), (Calls{"submit base:C:backup#1"}));
    EXPECT_EQ(show.submitted[0].source.location, QStringLiteral("file:///known.png"));
    EXPECT_EQ(controller->activeContent("C"), QStringLiteral("base:C:backup"));
    EXPECT_FALSE(controller->isVisible("C"));
    emit show.onAir(QStringLiteral("base:C:backup#1"), {QStringLiteral("canvas:C")}, 0);
    EXPECT_TRUE(controller->isVisible("C"));
    EXPECT_EQ(controller->activeContent("nope"), QString());
}

TEST_F(ControllerTest, DeletedBusListedTwiceIsDroppedWithOneStore)
{
    CanvasIdleContent idle = image("known");
    idle.busIds = {"b1", "b2", "b1"};
    CanvasData *canvas = addCanvas("C", "Main", idle);
    makeController();
    QSignalSpy stored(canvas, &CanvasData::idleContentChanged);
    controller->dropBus("b1");
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(canvas->idleContent().busIds, QStringList{"b2"});
    controller->dropBus("b9");
    EXPECT_EQ(stored.count(), 1);
}

TEST_F(ControllerTest, DeletedStreamThatIsPrimaryAndBackupGoesWithOneStore)
{
    CanvasIdleContent idle;
    idle.kind = CanvasIdleContent::Stream;
    idle.streamId = "S";
    idle.backupKind = CanvasIdleContent::Stream;
    idle.backupStreamId = "S";
    idle.busIds = {"b1"};
    CanvasData *canvas = addCanvas("C", "Main", idle);
    makeController();
    const QList<UsageRef> uses = controller->usesOf("stream", "S");
    ASSERT_EQ(uses.size(), 2);
    EXPECT_EQ(uses[0].kind, QStringLiteral("canvasIdle"));
    EXPECT_EQ(uses[0].label, QStringLiteral("Main"));
    EXPECT_EQ(uses[0].detail, QStringLiteral("primary"));
    EXPECT_EQ(uses[1].detail, QStringLiteral("backup"));

    QSignalSpy stored(canvas, &CanvasData::idleContentChanged);
    controller->dropStream("S");
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(canvas->idleContent().kind, CanvasIdleContent::None);
    EXPECT_EQ(canvas->idleContent().backupKind, CanvasIdleContent::None);
    EXPECT_TRUE(canvas->idleContent().streamId.isEmpty());
    EXPECT_TRUE(canvas->idleContent().backupStreamId.isEmpty());
    EXPECT_EQ(canvas->idleContent().busIds, QStringList{"b1"});
}

TEST_F(ControllerTest, BusUsesAndUnansweredQueries)
{
    CanvasIdleContent idle = image("known");
    idle.busIds = {"b1"};
    addCanvas("C", "Main", idle);
    addCanvas("D", "Side", image("known"));
    makeController();
    const QList<UsageRef> uses = controller->usesOf("bus", "b1");
    ASSERT_EQ(uses.size(), 1);
    EXPECT_EQ(uses[0].kind, QStringLiteral("canvasSound"));
    EXPECT_EQ(uses[0].label, QStringLiteral("Main"));
    EXPECT_TRUE(controller->usesOf("bus", "B1").isEmpty());
    EXPECT_TRUE(controller->usesOf("bus", "").isEmpty());
    EXPECT_TRUE(controller->usesOf("canvas", "C").isEmpty());

    int told = 0;
    controller->onUsageChanged = [&told] { ++told; };
    canvases.canvasById("D")->setName("Renamed");
    EXPECT_EQ(told, 1);
}

TEST_F(ControllerTest, EnablingPostsOnTheNextTurnDisablingAtOnce)
{
    CanvasData *canvas = addCanvas("C", "Main", image("known"));
    makeController();
    calls();
    canvas->setEnabled(false);
    EXPECT_EQ(calls(), (Calls{"release base:C:primary#1 now"}));
    canvas->setEnabled(true);
    EXPECT_TRUE(calls().empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls(), (Calls{"submit base:C:primary#2"}));
}

TEST_F(ControllerTest, MediaChangeResolvesEveryCanvasNamingItAgain)
{
    CanvasIdleContent idle;
    idle.kind = CanvasIdleContent::Stream;
    idle.streamId = "S";
    idle.backupKind = CanvasIdleContent::Stream;
    idle.backupMediaEntryId = "known"; // left over from an earlier backup image
    addCanvas("C", "Main", idle);
    addCanvas("D", "Side", image("other"));
    makeController();
    resolved.clear();
    int posted = 0;
    QObject::connect(controller->core(), &BaseContentShowCore::canvasMirror, controller.get(),
                     [&posted](const QString &, const QString &, bool) { ++posted; });
    controller->mediaChanged("known");
    // The stream canvas is posted again (no URL to resolve); the other is not.
    EXPECT_TRUE(resolved.isEmpty());
    controller->mediaChanged("other");
    EXPECT_EQ(resolved, QStringList{"other"});
    EXPECT_EQ(posted, 0);
}

TEST_F(ControllerTest, RemovedCanvasLeavesTheCoreAndTheMirror)
{
    addCanvas("C", "Main", image("known"));
    makeController();
    calls();
    canvases.removeCanvas("C");
    EXPECT_EQ(calls(), (Calls{"release base:C:primary#1 now"}));
    EXPECT_EQ(controller->activeContent("C"), QString());
}

} // namespace
