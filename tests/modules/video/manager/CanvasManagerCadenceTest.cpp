// Cadences and rings of the canvas manager over real compositors on the
// virtual display: stream rates drive productions no window paces, a
// display's latency edit ends at its group's lead, and the real leg runtime
// manager reads the pushed colour from a production's ring.

#include "tests/modules/video/manager/ManagerRig.h"

#include "engine/clk/OutputCadence.h"
#include "engine/devices/EventThread.h"
#include "engine/programimage/ProgramRing.h"
#include "engine/screens/CanvasMonitor.h"
#include "modules/outputs/runtime/LegRuntimeManager.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "tests/engine/devices/screens/ScriptedDisplayProvider.h"
#include "tests/modules/outputs/runtime/LegRuntimeFakes.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/compositor/CompositorRig.h"
#include "tests/modules/video/runtime/YuvReference.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using managertest::ManagerFixture;
using managertest::RecordingEngine;
using video_test::leg;

constexpr qint64 kMs = 1'000'000;
const QString kHouse = QStringLiteral("house");
const QString kScreen = QStringLiteral("qt:screen");

QString rateOf(const clk::OutputCadence *cadence)
{
    if (!cadence)
        return QStringLiteral("none");
    return QStringLiteral("%1/%2").arg(cadence->rate().num).arg(cadence->rate().den);
}

class CanvasManagerCadenceTest : public ManagerFixture
{
protected:
    void TearDown() override
    {
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fed.reset();
        monitor.reset();
        thread.reset();
        ManagerFixture::TearDown();
    }

    // A manager on an engine whose media clock runs, with the virtual
    // screen when asked.
    CanvasManager &startLive(bool screens)
    {
        fed = std::make_unique<RecordingEngine>(&clock.service());
        if (screens) {
            thread = std::make_unique<devices::EventThread>();
            monitor = std::make_unique<engine::CanvasMonitor>(*thread);
        }
        manager = std::make_unique<CanvasManager>(&canvases, fed.get(), monitor.get(), &registry);
        QCoreApplication::processEvents();
        return *manager;
    }

    CanvasRenderer *rendererOf(const QString &canvasId, const QString &group) const
    {
        CanvasCompositor *compositor = manager->compositorFor(canvasId, group);
        return compositor ? compositor->canvasRendererItem() : nullptr;
    }

    compositortest::LiveClock clock;
    std::unique_ptr<RecordingEngine> fed;
    std::unique_ptr<devices::EventThread> thread;
    std::unique_ptr<engine::CanvasMonitor> monitor;
};

TEST_F(CanvasManagerCadenceTest, StreamRateDrivesProductionsNoWindowPaces)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasManager &m = startLive(false);
    const QString id = canvas->canvasId();
    const std::string house = productionKey(id, kHouse);
    m.attachProgramTap(id, kHouse, 0, std::make_shared<programimage::ProgramRing>(2));
    m.attachProgramTap(id, QStringLiteral("b"), 0, std::make_shared<programimage::ProgramRing>(2));
    CanvasRenderer *houseRenderer = rendererOf(id, kHouse);
    CanvasRenderer *bRenderer = rendererOf(id, QStringLiteral("b"));
    ASSERT_NE(houseRenderer, nullptr);
    ASSERT_NE(bRenderer, nullptr);
    EXPECT_EQ(m.cadenceOf(houseRenderer), nullptr);

    // A leg of one production publishes: every renderer of the canvas
    // follows, at its production's lead.
    m.setStreamRate(house, {50, 1}, 4 * kMs);
    EXPECT_EQ(rateOf(m.cadenceOf(houseRenderer)), QStringLiteral("50/1"));
    EXPECT_EQ(rateOf(m.cadenceOf(bRenderer)), QStringLiteral("50/1"));
    EXPECT_EQ(m.cadenceOf(bRenderer)->discovery(), clk::RateDiscovery::FromDisplay);
    EXPECT_EQ(m.cadenceOf(bRenderer)->leadNs(), 0);
    EXPECT_EQ(m.cadenceScreenOf(bRenderer), QString());
    EXPECT_EQ(m.cadencePeriodNsFor(id), 20'000'000);
    const clk::OutputCadence *bCadence = m.cadenceOf(bRenderer);
    m.setStreamRate(house, {50, 1}, 4 * kMs);
    EXPECT_EQ(m.cadenceOf(bRenderer), bCadence) << "the same rate again restarts nothing";

    // Shown, the floating window paces the house production on its own
    // display cadence (60/1 defaulted without a screen monitor).
    canvas->setShow(true);
    CanvasWindow *window = m.windowFor({id, QString()});
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(m.displayOwnedRenderers(id).contains(houseRenderer));
    EXPECT_EQ(rateOf(m.cadenceOf(houseRenderer)), QStringLiteral("60/1"));
    EXPECT_EQ(m.cadenceOf(houseRenderer)->discovery(), clk::RateDiscovery::Defaulted);
    EXPECT_EQ(rateOf(m.cadenceOf(bRenderer)), QStringLiteral("50/1"));
    EXPECT_EQ(m.cadenceRate(id).num, 60);

    m.setStreamRate(productionKey(id, QStringLiteral("b")), {25, 1}, 0);
    EXPECT_EQ(rateOf(m.cadenceOf(houseRenderer)), QStringLiteral("60/1")) << "the pacing window keeps its display";
    EXPECT_EQ(rateOf(m.cadenceOf(bRenderer)), QStringLiteral("25/1"));

    // The window gone, the stream cadence comes back.
    canvas->setShow(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.windowFor({id, QString()}), nullptr);
    EXPECT_TRUE(m.displayOwnedRenderers(id).isEmpty());
    EXPECT_EQ(rateOf(m.cadenceOf(houseRenderer)), QStringLiteral("25/1"));

    m.clearStreamRate(productionKey(id, QStringLiteral("b")));
    EXPECT_EQ(m.cadenceOf(houseRenderer), nullptr);
    EXPECT_EQ(m.cadenceOf(bRenderer), nullptr);
}

// Needs two X screens (the test_canvas_manager_two_screens run): records
// "edid:A" and "edid:B" are paired with them by width.
TEST_F(CanvasManagerCadenceTest, TwoScreensLowestRankPacesAndPromotionFollowsDetaching)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen";
    auto script = std::make_shared<screenstest::DisplayScript>();
    devices::Display a = screenstest::displayAt("edid:A", 0, 0, "w1920");
    a.rateNum = 60000;
    a.rateDen = 1001;
    devices::Display b = screenstest::displayAt("edid:B", 0, 0, "w1280");
    b.rateNum = 50;
    b.rateDen = 1;
    script->set({a, b});
    fed = std::make_unique<RecordingEngine>(&clock.service());
    monitor = std::make_unique<engine::CanvasMonitor>(
        std::make_unique<screenstest::ScriptedDisplayProvider>(script), nullptr,
        [](const QScreen *screen) { return QStringLiteral("w%1").arg(screen->geometry().width()); });
    ASSERT_EQ(monitor->availableScreens().size(), 2);

    addDisplay(QStringLiteral("dA"), QStringLiteral("edid:A"));
    addDisplay(QStringLiteral("dB"), QStringLiteral("edid:B"));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setLegs({leg(QStringLiteral("dA"))});
    manager = std::make_unique<CanvasManager>(&canvases, fed.get(), monitor.get(), &registry);
    QCoreApplication::processEvents();
    CanvasManager &m = *manager;
    const QString id = canvas->canvasId();
    // A tap keeps the production open once no window shows it.
    m.attachProgramTap(id, kHouse, 0, std::make_shared<programimage::ProgramRing>(2));
    m.setStreamRate(productionKey(id, kHouse), {25, 1}, 0);
    CanvasRenderer *renderer = rendererOf(id, kHouse);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(rateOf(m.cadenceOf(renderer)), QStringLiteral("25/1"));

    canvas->setShow(true);
    EXPECT_EQ(m.pacerOf(id, kHouse), QStringLiteral("edid:A"));
    EXPECT_EQ(rateOf(m.cadenceOf(renderer)), QStringLiteral("60000/1001"));
    EXPECT_EQ(m.cadenceOf(renderer)->discovery(), clk::RateDiscovery::FromDisplay);
    EXPECT_EQ(m.cadencePeriodNsFor(id), 16'683'333);

    // B patched in front ranks 0: its window, opened second, paces.
    canvas->setLegs({leg(QStringLiteral("dB")), leg(QStringLiteral("dA"))});
    ASSERT_NE(m.windowFor({id, QStringLiteral("edid:A")}), nullptr);
    ASSERT_NE(m.windowFor({id, QStringLiteral("edid:B")}), nullptr);
    EXPECT_EQ(m.pacerOf(id, kHouse), QStringLiteral("edid:B"));
    EXPECT_EQ(rateOf(m.cadenceOf(renderer)), QStringLiteral("50/1"));
    EXPECT_EQ(m.cadenceScreenOf(renderer), QStringLiteral("edid:B"));

    // Its leg disabled, B's window goes and A paces again.
    canvas->setLegs({leg(QStringLiteral("dB"), false), leg(QStringLiteral("dA"))});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.windowFor({id, QStringLiteral("edid:B")}), nullptr);
    EXPECT_EQ(m.pacerOf(id, kHouse), QStringLiteral("edid:A"));
    EXPECT_EQ(rateOf(m.cadenceOf(renderer)), QStringLiteral("60000/1001"));

    // No window left: back on the stream cadence.
    canvas->setShow(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m.pacerOf(id, kHouse).isEmpty());
    EXPECT_EQ(rateOf(m.cadenceOf(renderer)), QStringLiteral("25/1"));
}

TEST_F(CanvasManagerCadenceTest, DisplayLatencyEditEndsAtTheGroupLead)
{
    bool inUse = true;
    registry.setEnabledClaimProbe([&inUse](const QString &) {
        return inUse ? QStringList{QStringLiteral("in use")} : QStringList{};
    });
    addDisplay(QStringLiteral("d1"), kScreen, kHouse, 20 * kMs);
    addDisplay(QStringLiteral("d2"), QStringLiteral("edid:spare"), kHouse, 50 * kMs);
    CanvasData *canvas = addCanvas(QStringLiteral("Main"), true);
    canvas->setLegs({leg(QStringLiteral("d1"))});
    CanvasManager &m = startLive(true);
    m.setOutputLeadSource(&registry);
    QObject::connect(&registry, &PhysicalOutputRegistry::syncGroupLeadsChanged, &m,
                     &CanvasManager::refreshProductionLeads);
    const QString id = canvas->canvasId();
    ASSERT_NE(m.windowFor({id, kScreen}), nullptr);
    EXPECT_EQ(m.pacerOf(id, kHouse), kScreen);
    CanvasRenderer *renderer = rendererOf(id, kHouse);
    ASSERT_NE(m.cadenceOf(renderer), nullptr);
    EXPECT_EQ(m.cadenceScreenOf(renderer), kScreen);
    m.refreshProductionLeads();
    EXPECT_EQ(m.cadenceOf(renderer)->leadNs(), 50 * kMs);

    struct Step
    {
        qint64 offset;
        qint64 lead;
    };
    // The display's own offset is written to its cadence first; the
    // group's lead, refreshed when the registry stores the edit, stays.
    const Step steps[] = {{10 * kMs, 50 * kMs}, {80 * kMs, 80 * kMs}, {0, 50 * kMs}};
    for (const Step &step : steps) {
        m.setDisplayLatencyOffsetNs(id, QStringLiteral("d1"), step.offset);
        EXPECT_EQ(registry.output(QStringLiteral("d1"))->latencyOffsetNs, step.offset);
        EXPECT_EQ(m.cadenceOf(renderer)->leadNs(), step.lead) << step.offset;
        EXPECT_EQ(m.productionLeadNs(id, kHouse), step.lead);
    }

    // A Live canvas presents without lead: its cadence too.
    m.setCanvasSourceTiming(id, clk::SourceTiming::Live);
    EXPECT_EQ(m.cadenceOf(renderer)->leadNs(), 0);
    EXPECT_EQ(m.legHealth(QStringLiteral("d1")).value(QStringLiteral("leadMs")).toDouble(), 0.0);
    m.setCanvasSourceTiming(id, clk::SourceTiming::Default);
    const QVariantMap health = m.legHealth(QStringLiteral("d1"));
    EXPECT_TRUE(health.value(QStringLiteral("driven")).toBool());
    EXPECT_EQ(health.value(QStringLiteral("leadMs")).toDouble(), 50.0);
    EXPECT_EQ(health.value(QStringLiteral("ringFrames")).toInt(), 5) << "a 50 ms trim span at 60 fps";
    EXPECT_EQ(health.value(QStringLiteral("trimShortfallMs")).toDouble(), 0.0);

    // Outputs out of use change no group lead: the display's own offset,
    // matched through its address, is what its cadence keeps.
    inUse = false;
    m.setDisplayLatencyOffsetNs(id, QStringLiteral("d1"), 15 * kMs);
    EXPECT_EQ(m.cadenceOf(renderer)->leadNs(), 15 * kMs);
}

TEST_F(CanvasManagerCadenceTest, LegRuntimeReadsThePushedColourFromTheRing)
{
    const QRgb rust = qRgb(200, 60, 40);
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasManager &m = startLive(false);
    const QString id = canvas->canvasId();
    const std::string key = productionKey(id, kHouse);

    legruntimetest::FakeFactory factory;
    factory.uyvy = false;
    LegRuntimeManager runtime(clock.service(), &m, nullptr);
    runtime.registerFactory(OutputKind::NdiSender, &factory);
    const auto legSpec = [&key](const QString &output, clk::Rational rate) {
        LegSpec spec;
        spec.outputId = output;
        spec.productionKey = key;
        spec.enabled = true;
        spec.rate = rate;
        return spec;
    };
    runtime.reconcile(OutputKind::NdiSender, {legSpec(QStringLiteral("n1"), {50, 1}), legSpec(QStringLiteral("n2"), {25, 1})});
    ASSERT_TRUE(runtime.isDriven(QStringLiteral("n1")));
    ASSERT_TRUE(runtime.isDriven(QStringLiteral("n2")));
    EXPECT_EQ(m.productions().ringHolders(key), 2);
    CanvasRenderer *renderer = rendererOf(id, kHouse);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(rateOf(m.cadenceOf(renderer)), QStringLiteral("50/1")) << "the fastest leg's rate";
    const std::shared_ptr<programimage::ProgramRing> ring = m.productions().ringFor(key);
    ASSERT_NE(ring, nullptr);

    CanvasCompositor *compositor = m.compositorFor(id, kHouse);
    ASSERT_NE(compositor, nullptr);
    const auto showsRust = [&ring, rust] {
        const programimage::ProgramRing::Selection newest =
            ring->selectFor(std::numeric_limits<std::int64_t>::max(), programimage::ProgramRing::kNoStamp);
        if (!newest.frame || !newest.frame->pixels || newest.frame->format != programimage::PixelFormat::Rgba)
            return false;
        const std::uint8_t *centre = newest.frame->pixels.get() +
                                     (std::size_t(newest.frame->height / 2) * std::size_t(newest.frame->width) +
                                      std::size_t(newest.frame->width / 2)) * 4;
        return std::abs(centre[0] - qRed(rust)) <= 10 && std::abs(centre[1] - qGreen(rust)) <= 10 &&
               std::abs(centre[2] - qBlue(rust)) <= 10;
    };
    // One picture per rendered frame, due at once: the source queue holds
    // only a few pictures and drops its oldest, so pictures pushed ahead
    // faster than the canvas renders would keep every held one in the
    // future and nothing would ever be due.
    constexpr int kMaxFrames = 1000;
    int frames = 0;
    for (; frames < kMaxFrames && !showsRust(); ++frames) {
        if (const auto sink = fed->sinks.value(id))
            managertest::pushColourDueNow(*sink, rust, clock.mediaNowNs());
        compositortest::waitFrames(*compositor, 1);
    }
    ASSERT_LT(frames, kMaxFrames) << "the ring never showed the pushed colour; presented "
                                  << renderer->framesPresented() << ", dropped " << renderer->framesDroppedOverflow();

    // Both legs stopped give the one compositor user back.
    runtime.reconcile(OutputKind::NdiSender, {});
    EXPECT_FALSE(m.productions().hasRing(key));
    EXPECT_EQ(m.compositorFor(id, kHouse), nullptr);
    EXPECT_FALSE(m.hasStreamCadence(id));
}

} // namespace
