// The canvas manager's lifecycle without windows: loading, attaching,
// suspending and resuming canvases, the snapshots the content model gets,
// the topology the show thread reads, the flags, and display renderers
// kept in step with the content model and the switchboard.

#include "tests/modules/video/manager/ManagerRig.h"

#include "engine/clk/ClockService.h"
#include "engine/ctl/OutputId.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/outputs/models/SurfaceSection.h"
#include "modules/video/render/CanvasSwitchboard.h"
#include "modules/video/runtime/CanvasRenderer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace {

using managertest::ManagerFixture;
using video_test::leg;
using video_test::SectionSpec;
using video_test::surface;

class CanvasManagerLifecycleTest : public ManagerFixture
{
};

TEST_F(CanvasManagerLifecycleTest, DisabledCanvasIsListedButAttachedOnlyOnceEnabled)
{
    CanvasData *on = addCanvas(QStringLiteral("On"));
    CanvasData *off = addCanvas(QStringLiteral("Off"), false, false);
    CanvasManager &m = start();

    EXPECT_EQ(m.loadedCanvasIds(), (QList<QString>{on->canvasId(), off->canvasId()}));
    EXPECT_TRUE(m.isCanvasAttached(on->canvasId()));
    EXPECT_FALSE(m.isCanvasAttached(off->canvasId()));
    EXPECT_EQ(engine.take(), QStringList{QStringLiteral("add ") + on->canvasId()});
    // The content model knows the disabled canvas all the same.
    EXPECT_FALSE(m.content()->isCanvasEnabled(off->canvasId()));
    EXPECT_EQ(m.content()->compositingSizeOf(off->canvasId()), QSize(1920, 1080));

    m.setCanvasEnabled(off->canvasId(), true);
    EXPECT_TRUE(off->enabled());
    EXPECT_TRUE(m.isCanvasAttached(off->canvasId()));
    EXPECT_TRUE(m.content()->isCanvasEnabled(off->canvasId()));
    EXPECT_EQ(engine.take(), QStringList{QStringLiteral("add ") + off->canvasId()});

    m.setCommissioningPattern(off->canvasId(), QStringLiteral("mappingCheck"));
    m.setCanvasSourceTiming(off->canvasId(), clk::SourceTiming::Live);
    QSignalSpy patterns(&m, &CanvasManager::commissioningPatternChanged);
    m.setCanvasEnabled(off->canvasId(), false);
    EXPECT_FALSE(m.isCanvasAttached(off->canvasId()));
    // The pattern and the source timing are forgotten quietly: the canvas is
    // gone from every output.
    EXPECT_EQ(m.commissioningPattern(off->canvasId()), QString());
    EXPECT_EQ(m.canvasSourceTiming(off->canvasId()), clk::SourceTiming::Default);
    EXPECT_FALSE(m.content()->isCanvasEnabled(off->canvasId()));
    EXPECT_EQ(engine.take(), QStringList{QStringLiteral("remove ") + off->canvasId()});
    EXPECT_EQ(patterns.count(), 0);
}

TEST_F(CanvasManagerLifecycleTest, AddedAndRemovedCanvasesFollowTheConfiguration)
{
    CanvasManager &m = start();
    CanvasData *added = canvases.addCanvas(QStringLiteral("Late"));
    added->setResolution(QSize(640, 360));
    const QString id = added->canvasId();
    EXPECT_TRUE(m.isCanvasAttached(id));
    EXPECT_EQ(m.content()->compositingSizeOf(id), QSize(640, 360));
    const QStringList calls = engine.take();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), QStringLiteral("add ") + id);
    EXPECT_EQ(calls.last(), QStringLiteral("resolution %1 640x360").arg(id));

    ASSERT_TRUE(canvases.removeCanvas(id));
    EXPECT_FALSE(m.isCanvasAttached(id));
    EXPECT_EQ(engine.take(), QStringList{QStringLiteral("remove ") + id});
    EXPECT_NE(m.content()->compositingSizeOf(id), QSize(640, 360));
}

TEST_F(CanvasManagerLifecycleTest, WithoutEngineNothingIsAttached)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasManager m(&canvases);
    EXPECT_FALSE(m.isCanvasAttached(canvas->canvasId()));
    EXPECT_TRUE(m.loadedCanvasIds().isEmpty());
    // The content model still has the canvas's snapshot.
    EXPECT_TRUE(m.content()->isCanvasEnabled(canvas->canvasId()));
}

TEST_F(CanvasManagerLifecycleTest, FlagsAnswerDefaultsForUnlistedCanvases)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasManager &m = start();
    QSignalSpy shown(&m, &CanvasManager::canvasShownChanged);
    QSignalSpy onTop(&m, &CanvasManager::canvasAlwaysOnTopChanged);

    m.setCanvasAlwaysOnTop(canvas->canvasId(), true);
    EXPECT_TRUE(m.isCanvasAlwaysOnTop(canvas->canvasId()));
    ASSERT_EQ(onTop.count(), 1);
    EXPECT_EQ(onTop.at(0).at(1).toBool(), true);
    m.setCanvasShown(canvas->canvasId(), false);
    EXPECT_EQ(shown.count(), 0); // already hidden
    EXPECT_FALSE(m.isCanvasShown(canvas->canvasId()));

    const QString nobody = QStringLiteral("nobody");
    m.setCanvasShown(nobody, true);
    m.setCanvasEnabled(nobody, false);
    EXPECT_FALSE(m.isCanvasShown(nobody));
    EXPECT_FALSE(m.isCanvasAlwaysOnTop(nobody));
    EXPECT_TRUE(m.isCanvasEnabled(nobody));
    EXPECT_FALSE(m.canvasHasContent(nobody));
}

TEST_F(CanvasManagerLifecycleTest, TopologyAndRanksForTheShowThread)
{
    addDisplay(QStringLiteral("d1"), QStringLiteral("Screen-A"));
    addDisplay(QStringLiteral("d2"), QStringLiteral("Screen-B"));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setLegs({leg(QStringLiteral("d2")), leg(QStringLiteral("d1"))});
    canvas->setTransitionDurationMs(700);
    canvas->setTransitionType(1);
    CanvasManager &m = start();
    const QString id = canvas->canvasId();

    EXPECT_EQ(m.publishedTransition(ctl::OutputId{ctl::OutputId::Canvas, id.toStdString()}), canvas->transition());
    EXPECT_EQ(m.publishedTransition(ctl::OutputId{ctl::OutputId::Canvas, "untracked"}), transitions::TransitionSpec{});
    EXPECT_EQ(m.addressRank(id, QStringLiteral("Screen-B")), 0);
    EXPECT_EQ(m.addressRank(id, QStringLiteral("Screen-A")), 1);
    EXPECT_EQ(m.addressRank(id, QStringLiteral("screen-a")), std::numeric_limits<int>::max());
    EXPECT_EQ(m.primaryGroupFor(id), QStringLiteral("house"));
    EXPECT_EQ(m.addressableSections(id), QList<QString>{});
}

TEST_F(CanvasManagerLifecycleTest, ContentHearsTheUnassignedRunOnlyWhenItEndsTheStrip)
{
    // Cabinets of 100 x 50 in one row; the run is one cabinet wide.
    const QString run = QString::fromLatin1(kUnassignedRunId);
    struct Case
    {
        const char *name;
        QList<SectionSpec> sections; // empty: a plain rectangular canvas
        std::optional<QRectF> expected;
    };
    const QList<Case> cases = {
        {"run last", {{QStringLiteral("L"), 3}, {QStringLiteral("R"), 2}, {run, 1, QString()}}, QRectF(500, 0, 100, 50)},
        {"no run", {{QStringLiteral("L"), 3}, {QStringLiteral("R"), 2}}, std::nullopt},
        {"run not last", {{QStringLiteral("L"), 3}, {run, 1, QString()}, {QStringLiteral("R"), 2}}, std::nullopt},
        {"rectangular canvas", {}, std::nullopt},
    };
    QList<CanvasData *> made;
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        CanvasData *canvas = addCanvas(name);
        if (!c.sections.isEmpty()) {
            EXPECT_TRUE(registry.upsert(surface(name + QStringLiteral("-surface"), c.sections)));
            canvas->setLegs({leg(name + QStringLiteral("-surface"))});
        }
        made << canvas;
    }
    CanvasManager &m = start();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString id = made[i]->canvasId();
        EXPECT_EQ(m.content()->unassignedRunOf(id), cases[i].expected);
        // A later snapshot replaces whatever run the content held: without
        // a run it sends the empty rectangle, which clears it.
        m.content()->setUnassignedRun(id, QRectF(1, 1, 5, 5));
        m.refreshCanvasLayers(id);
        EXPECT_EQ(m.content()->unassignedRunOf(id), cases[i].expected);
    }
}

// A plain renderer item, never shown, as a pacing window would register.
struct LooseRenderer
{
    // Connections to its texture-limit signal, to see each wiring replace
    // the one before.
    struct Item : CanvasRenderer
    {
        int limitListeners() const { return receivers(SIGNAL(deviceTextureSizeMaxChanged())); }
    };
    Item item;
};

TEST_F(CanvasManagerLifecycleTest, DisplayRendererReachesContentSwitchboardAndTextureLimitOnce)
{
    addDisplay(QStringLiteral("d1"), QStringLiteral("A"));
    addDisplay(QStringLiteral("d2"), QStringLiteral("B"));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setLegs({leg(QStringLiteral("d1")), leg(QStringLiteral("d2"))});
    CanvasManager &m = start();
    const QString id = canvas->canvasId();
    render::CanvasSwitchboard board(render::CanvasSwitchboard::Publisher{}, nullptr);
    m.setSwitchboard(&board);

    LooseRenderer a;
    LooseRenderer b;
    // Registered B first: presentation order is leg order all the same.
    m.registerDisplayRenderer(id, &b.item, QStringLiteral("B"), {}, 0, QString());
    m.registerDisplayRenderer(id, &a.item, QStringLiteral("A"), {}, 0, QString());
    const QList<CanvasManager::OutputProduction> order = m.outputProductionsFor(id);
    ASSERT_EQ(order.size(), 2);
    EXPECT_EQ(order.at(0).second, &a.item);
    EXPECT_EQ(order.at(1).second, &b.item);
    EXPECT_EQ(order.at(0).first, QStringLiteral("house"));
    EXPECT_EQ(m.content()->renderersOf(id), (QList<CanvasRenderer *>{&a.item, &b.item}));
    EXPECT_TRUE(board.attachedRenderers(id).contains(&a.item));

    // One renderer under two window keys stays on the switchboard until
    // both keys are dropped, and is listed once.
    m.registerDisplayRenderer(id, &a.item, QStringLiteral("B"), {}, 0, QString());
    EXPECT_EQ(m.outputProductionsFor(id).size(), 1);
    // Wired once per registration, the limit still reaches the
    // configuration once per change.
    EXPECT_EQ(a.item.limitListeners(), 1);
    m.dropDisplayRenderer({id, QStringLiteral("A")});
    EXPECT_TRUE(board.attachedRenderers(id).contains(&a.item));
    EXPECT_TRUE(m.isOnSwitchboard(id, &a.item));
    m.dropDisplayRenderer({id, QStringLiteral("B")});
    EXPECT_FALSE(board.attachedRenderers(id).contains(&a.item));
    // The removal reached the content model before the call returned.
    EXPECT_TRUE(m.content()->renderersOf(id).isEmpty());

    m.setSwitchboard(nullptr);
}

TEST_F(CanvasManagerLifecycleTest, SwitchboardSetTwiceIsKeptAndNullDetachesEverything)
{
    addDisplay(QStringLiteral("d1"), QStringLiteral("A"));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setLegs({leg(QStringLiteral("d1"))});
    CanvasManager &m = start();
    const QString id = canvas->canvasId();
    render::CanvasSwitchboard board(render::CanvasSwitchboard::Publisher{}, nullptr);
    m.setSwitchboard(&board);
    LooseRenderer a;
    m.registerDisplayRenderer(id, &a.item, QStringLiteral("A"), {}, 0, QString());
    ASSERT_TRUE(board.attachedRenderers(id).contains(&a.item));

    m.setSwitchboard(&board);
    EXPECT_TRUE(board.attachedRenderers(id).contains(&a.item));

    m.setSwitchboard(nullptr);
    EXPECT_FALSE(board.attachedRenderers(id).contains(&a.item));
    // Lanes no longer reach the old switchboard.
    EXPECT_FALSE(QObject::disconnect(m.content(), &CanvasContent::overlayLanesChanged, &board,
                                     &render::CanvasSwitchboard::refreshLanes));
    m.registerDisplayRenderer(id, nullptr, QString(), {}, 0, QString());
}

} // namespace
