// Cadence and retention of the canvas manager without compositors: display
// cadences of pacing renderers from scripted display records on the
// offscreen screens ("left" at 0, 0 and "right" at 1920, 0), stream
// cadences, periods and source queue depths, and the retention figures of
// productions from their sync group's lead and trim span.

#include "tests/modules/video/manager/ManagerRig.h"

#include "engine/clk/OutputCadence.h"
#include "engine/programimage/ProgramRing.h"
#include "engine/screens/CanvasMonitor.h"
#include "modules/outputs/models/OutputLeadSource.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "tests/engine/devices/screens/ScriptedDisplayProvider.h"
#include "tests/modules/video/runtime/MessageCapture.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

using managertest::ManagerFixture;
using video_test::leg;

constexpr qint64 kMs = 1'000'000;
const QString kHouse = QStringLiteral("house");

// Leads and trim spans per sync group, as the test sets them.
class TableLeads final : public OutputLeadSource
{
public:
    qint64 syncGroupLeadNs(const QString &group) const override { return leads.value(group); }
    qint64 leadForOutputNs(const QString &) const override { return 0; }
    qint64 syncGroupTrimSpanNs(const QString &group) const override { return spans.value(group); }

    QHash<QString, qint64> leads;
    QHash<QString, qint64> spans;
};

devices::Display recordAt(std::string id, int x, std::int64_t num, std::int64_t den, double hz)
{
    devices::Display display = screenstest::displayAt(std::move(id), x, 0);
    display.rateNum = num;
    display.rateDen = den;
    display.refreshHz = hz;
    return display;
}

class CanvasCadenceTest : public ManagerFixture
{
protected:
    CanvasManager &startWithDisplays()
    {
        script->set({recordAt("edid:A", 0, 60000, 1001, 59.94), recordAt("edid:B", 1920, 0, 0, 50.3)});
        monitor = std::make_unique<engine::CanvasMonitor>(std::make_unique<screenstest::ScriptedDisplayProvider>(script),
                                                          nullptr, std::function<QString(const QScreen *)>{});
        return start(monitor.get());
    }

    void TearDown() override
    {
        ManagerFixture::TearDown();
        monitor.reset();
    }

    int contentDepth(const QString &canvasId)
    {
        QCoreApplication::processEvents();
        return manager->content()->queueDepthOf(canvasId);
    }

    std::shared_ptr<screenstest::DisplayScript> script = std::make_shared<screenstest::DisplayScript>();
    std::unique_ptr<engine::CanvasMonitor> monitor;
    TableLeads leads;
};

// A renderer item never shown, as a pacing window would register it.
struct LooseRenderer
{
    CanvasRenderer item;
};

TEST_F(CanvasCadenceTest, PacingRendererTakesTheRateOfItsDisplay)
{
    addDisplay(QStringLiteral("dA"), QStringLiteral("edid:A"));
    addDisplay(QStringLiteral("dB"), QStringLiteral("edid:B"));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setLegs({leg(QStringLiteral("dA")), leg(QStringLiteral("dB"))});
    CanvasManager &m = startWithDisplays();
    const QString id = canvas->canvasId();

    struct Case
    {
        QString screen;
        clk::Rational rate;
        clk::RateDiscovery discovery;
    };
    const Case cases[] = {
        {QStringLiteral("edid:A"), {60000, 1001}, clk::RateDiscovery::FromDisplay}, // its own rational
        {QStringLiteral("edid:B"), {50, 1}, clk::RateDiscovery::Snapped},           // 50.3 Hz measured
        {QStringLiteral("edid:gone"), {60, 1}, clk::RateDiscovery::Defaulted},      // unknown display
    };
    for (const Case &c : cases) {
        LooseRenderer renderer;
        m.registerDisplayRenderer(id, &renderer.item, c.screen, {}, 7 * kMs, kHouse);
        const clk::OutputCadence *cadence = m.cadenceOf(&renderer.item);
        ASSERT_NE(cadence, nullptr) << c.screen.toStdString();
        EXPECT_EQ(cadence->rate().num, c.rate.num) << c.screen.toStdString();
        EXPECT_EQ(cadence->rate().den, c.rate.den);
        EXPECT_EQ(cadence->discovery(), c.discovery);
        EXPECT_EQ(cadence->leadNs(), 7 * kMs);
        EXPECT_EQ(m.cadenceScreenOf(&renderer.item), c.screen);
        m.dropDisplayRenderer({id, c.screen});
        EXPECT_EQ(m.cadenceOf(&renderer.item), nullptr) << "dropping the display renderer drops its cadence";
    }

    // The first renderer in presentation (leg) order gives the canvas its
    // period and rate, whatever order they registered in.
    LooseRenderer a;
    LooseRenderer b;
    m.registerDisplayRenderer(id, &b.item, QStringLiteral("edid:B"), {}, 0, kHouse);
    EXPECT_EQ(m.cadencePeriodNsFor(id), 20'000'000);
    m.registerDisplayRenderer(id, &a.item, QStringLiteral("edid:A"), {}, 0, kHouse);
    EXPECT_EQ(m.cadencePeriodNsFor(id), 16'683'333);
    EXPECT_EQ(m.cadenceRate(id).num, 60000);
    EXPECT_EQ(m.cadenceRate(id).den, 1001);
    m.setCadenceLatencyOffset(&a.item, 3 * kMs);
    EXPECT_EQ(m.cadenceOf(&a.item)->leadNs(), 3 * kMs);
    m.registerDisplayRenderer(id, nullptr, QString(), {}, 0, QString());
    EXPECT_EQ(m.cadenceOf(&a.item), nullptr);
    EXPECT_EQ(m.cadenceOf(&b.item), nullptr);
}

TEST_F(CanvasCadenceTest, PeriodFallsBackToTheStreamRateThenToSixtyHertz)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasManager &m = start();
    const QString id = canvas->canvasId();
    const std::string key = productionKey(id, QString());

    EXPECT_EQ(m.cadencePeriodNsFor(id), 16'666'666);
    EXPECT_EQ(m.cadenceRate(id).num, 0);
    EXPECT_EQ(m.cadenceRate(id).den, 0);
    EXPECT_EQ(m.sourceQueueDepthFor(id), 3);
    EXPECT_EQ(contentDepth(id), 3);

    struct Step
    {
        clk::Rational rate;
        qint64 period;
    };
    // A rate with a non-positive part is ignored and clears nothing.
    const Step steps[] = {{{50, 1}, 20'000'000}, {{0, 1}, 20'000'000}, {{25, -1}, 20'000'000},
                          {{60000, 1001}, 16'683'333}};
    for (const Step &step : steps) {
        m.setCanvasStreamRate(id, step.rate, 2 * kMs);
        EXPECT_EQ(m.cadencePeriodNsFor(id), step.period) << step.rate.num << "/" << step.rate.den;
    }
    m.clearCanvasStreamRate(id);
    EXPECT_EQ(m.cadencePeriodNsFor(id), 16'666'666);

    // Legs publish per production key; the canvas follows.
    m.setStreamRate(key, {25, 1}, 0);
    EXPECT_TRUE(m.hasStreamCadence(id));
    EXPECT_EQ(m.cadencePeriodNsFor(id), 40'000'000);
    m.clearStreamRate(key);
    EXPECT_FALSE(m.hasStreamCadence(id));
    // A key the registry holds no rate for clears the canvas's cadence.
    m.setCanvasStreamRate(id, {50, 1}, 0);
    m.onProductionStreamRateChanged(productionKey(id, QStringLiteral("b")));
    EXPECT_FALSE(m.hasStreamCadence(id));
}

TEST_F(CanvasCadenceTest, RetentionFollowsTheGroupLeadAndTrimSpan)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasManager &m = start();
    const QString id = canvas->canvasId();

    // Without a lead source nothing is led or retained.
    EXPECT_EQ(m.productionLeadNs(id, kHouse), 0);
    EXPECT_EQ(m.retainedSpanNs(id, kHouse), 0);
    EXPECT_EQ(m.retainedFramesFor(id, kHouse), 1);
    EXPECT_EQ(m.leadFramesFor(id, kHouse), 1);

    m.setOutputLeadSource(&leads);
    struct Case
    {
        qint64 lead;
        qint64 span;
        int retained;
        int leadFrames;
        qint64 shortfall;
    };
    const Case cases[] = {
        {50 * kMs, 50 * kMs, 5, 5, 0},
        {50 * kMs, 400 * kMs, 16, 5, 150'000'010},
        {0, 0, 1, 1, 0},
        {-10 * kMs, 20 * kMs, 3, 1, 0},
    };
    for (const Case &c : cases) {
        leads.leads[kHouse] = c.lead;
        leads.spans[kHouse] = c.span;
        EXPECT_EQ(m.productionLeadNs(id, kHouse), c.lead);
        EXPECT_EQ(m.retainedSpanNs(id, kHouse), c.span);
        EXPECT_EQ(m.retainedFramesFor(id, kHouse), c.retained) << c.span;
        EXPECT_EQ(m.leadFramesFor(id, kHouse), c.leadFrames) << c.lead;
        EXPECT_EQ(m.retainedShortfallNs(id, kHouse), c.shortfall) << c.span;
        // 1920 x 1080 RGBA per retained frame, for the production alone.
        EXPECT_EQ(m.retainedBytesFor(id, QString()), quint64(1920) * 1080 * 4 * quint64(c.retained));
        // The same through the production source; a key without "#" is
        // the canvas in the house group.
        EXPECT_EQ(m.productionLeadNs(id.toStdString()), c.lead);
        EXPECT_EQ(m.retainedShortfallNs(id.toStdString()), c.shortfall);
        EXPECT_EQ(m.retainedBytes(productionKey(id, kHouse)), m.retainedBytesFor(id, kHouse));
    }

    // A dark ring of a disabled canvas adds its lead to the source queue
    // depth; it is no tap of a compositor yet.
    leads.leads[kHouse] = 50 * kMs;
    leads.spans[kHouse] = 50 * kMs;
    CanvasData *off = addCanvas(QStringLiteral("Off"), false, false);
    const QString offId = off->canvasId();
    EXPECT_EQ(m.sourceQueueDepthFor(offId), 3);
    const auto ring = m.acquireRing(offId.toStdString(), programimage::RingSpec{});
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->depth(), 5) << "a ring is made as deep as the production retains";
    EXPECT_EQ(m.sourceQueueDepthFor(offId), 7);
    EXPECT_EQ(m.retainedBytesFor(offId, kHouse), quint64(1920) * 1080 * 4 * 5);
    leads.spans[kHouse] = 400 * kMs;
    m.refreshProductionLeads();
    EXPECT_EQ(ring->depth(), 16);
    EXPECT_EQ(contentDepth(offId), 7);
    m.releaseRing(offId.toStdString());
    EXPECT_FALSE(m.productions().hasRing(productionKey(offId, kHouse)));
}

TEST_F(CanvasCadenceTest, LiveCanvasHasNoLeadAndRetainsOnlyTheSpreadBeyondIt)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasData *other = addCanvas(QStringLiteral("Other"));
    CanvasManager &m = start();
    m.setOutputLeadSource(&leads);
    leads.leads[kHouse] = 50 * kMs;
    leads.spans[kHouse] = 100 * kMs;
    const QString id = canvas->canvasId();

    MessageCapture messages;
    m.setCanvasSourceTiming(id, clk::SourceTiming::Live);
    m.setCanvasSourceTiming(id, clk::SourceTiming::Live);
    EXPECT_FALSE(m.canvasCanBeLed(id));
    EXPECT_TRUE(m.canvasCanBeLed(other->canvasId()));
    EXPECT_EQ(m.productionLeadNs(id, kHouse), 0);
    EXPECT_EQ(m.leadFramesFor(id, kHouse), 1);
    EXPECT_EQ(m.retainedSpanNs(id, kHouse), 50 * kMs);
    EXPECT_EQ(m.retainedFramesFor(id, kHouse), 5);
    EXPECT_EQ(m.productionLeadNs(other->canvasId(), kHouse), 50 * kMs);

    m.setCanvasSourceTiming(id, clk::SourceTiming::Default);
    EXPECT_EQ(m.productionLeadNs(id, kHouse), 50 * kMs);
    EXPECT_EQ(m.retainedSpanNs(id, kHouse), 100 * kMs);
    m.setCanvasSourceTiming(id, clk::SourceTiming::Live);
    const QList<MessageCapture::Message> warnings = messages.on(QStringLiteral("hvx.av.cadence"));
    ASSERT_EQ(warnings.size(), 2) << "once per change to Live";
    EXPECT_EQ(warnings.at(0).type, QtWarningMsg);
    EXPECT_EQ(warnings.at(0).text,
              QStringLiteral("canvas %1 carries a Live source; production lead clamped to 0").arg(id));

    // Disabling the canvas forgets its timing.
    m.setCanvasEnabled(id, false);
    EXPECT_EQ(m.canvasSourceTiming(id), clk::SourceTiming::Default);

    // The ring of a Live canvas asks no deeper source queues than no lead
    // does (disabled, it stays dark and opens no compositor).
    ASSERT_NE(m.acquireProgramRing(id, kHouse, 0), nullptr);
    EXPECT_EQ(m.sourceQueueDepthFor(id), 7);
    m.setCanvasSourceTiming(id, clk::SourceTiming::Live);
    EXPECT_EQ(m.sourceQueueDepthFor(id), 3);
    EXPECT_EQ(contentDepth(id), 3) << "the change reaches the content side";
    m.releaseProgramRing(id, kHouse);
}

TEST_F(CanvasCadenceTest, HealthOfAnOutputNoWindowPresentsIsOff)
{
    addDisplay(QStringLiteral("dA"), QStringLiteral("edid:A"));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setLegs({leg(QStringLiteral("dA"))});
    CanvasManager &m = start();
    for (const QString &output : {QStringLiteral("dA"), QStringLiteral("nobody")}) {
        const QVariantMap health = m.legHealth(output);
        EXPECT_FALSE(health.value(QStringLiteral("driven")).toBool()) << output.toStdString();
        EXPECT_EQ(health.value(QStringLiteral("lockStateName")).toString(), QStringLiteral("Off"));
        EXPECT_EQ(health.value(QStringLiteral("ringFrames")).toInt(), 0);
    }
}

} // namespace
