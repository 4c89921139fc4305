// Base content in the composition root: built in the Controllers step with
// its core on the show thread, answering where buses are used, following
// deleted buses, and gone before the show at teardown.

#include "src/InitSequence.h"

#include "modules/basecontent/runtime/BaseContentController.h"
#include "modules/basecontent/runtime/BaseContentShowCore.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/core/usage/ShowUsageIndex.h"
#include "modules/video/models/CanvasData.h"
#include "modules/storebootstrap/StoreSession.h"
#include "src/appcore/ShowUsageForeign.h"
#include "tests/src/CompositionTestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

using composition_test::rootOptions;

constexpr int kWaitMs = 20000;

TEST(BaseContentWiring, ControllerAnswersForBusesAndItsCoreRunsOnTheShowThread)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StoreSession session;
    const BootstrapResult &opened =
        session.open(folder.path(), QStringLiteral("base_arena"), QStringLiteral("base_director"));
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    ConfigManager config;
    config.setStores(opened.stores);
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, rootOptions());
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));

    BaseContentController *base = root->baseContent();
    ASSERT_NE(base, nullptr);
    ASSERT_NE(base->core(), nullptr);
    EXPECT_NE(base->core()->thread(), QThread::currentThread());

    CanvasData *canvas = root->canvasConfig().addCanvas(QStringLiteral("Main"));
    ASSERT_NE(canvas, nullptr);
    CanvasIdleContent idle;
    idle.kind = CanvasIdleContent::Image;
    idle.mediaEntryId = QStringLiteral("nowhere");
    idle.busIds = {QStringLiteral("b1")};
    canvas->setIdleContent(idle);

    ShowUsageIndex *usage = ShowUsageForeign::s_instance;
    ASSERT_NE(usage, nullptr);
    const QList<UsageRef> refs = usage->refs(QStringLiteral("bus"), QStringLiteral("b1"));
    ASSERT_EQ(refs.size(), 1);
    EXPECT_EQ(refs[0].kind, QStringLiteral("canvasSound"));
    EXPECT_EQ(refs[0].label, QStringLiteral("Main"));

    emit root->audioConfig().busRemoved(QStringLiteral("b1"));
    EXPECT_TRUE(canvas->idleContent().busIds.isEmpty());
    EXPECT_TRUE(usage->refs(QStringLiteral("bus"), QStringLiteral("b1")).isEmpty());

    root.reset();
}

} // namespace
