// Patching canvases to outputs through the canvas manager: where a new leg
// goes and which fit it gets, LED surfaces, which canvases use an output,
// device rasters and display latency offsets.

#include "tests/modules/video/manager/ManagerRig.h"

#include "modules/outputs/models/Leg.h"
#include "modules/outputs/models/SurfaceOutput.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using managertest::ManagerFixture;
using programimage::OutputFit;
using video_test::leg;

class CanvasManagerOutputsTest : public ManagerFixture
{
protected:
    void addRasterDisplay(const QString &id, std::optional<QSize> raster)
    {
        DisplayOutput display = video_test::plainOutput<DisplayOutput>(id, true);
        display.address = QStringLiteral("qt:") + id;
        display.raster = raster;
        ASSERT_TRUE(registry.upsert(display));
    }
};

TEST_F(CanvasManagerOutputsTest, AssignPutsTheOutputFirstWithTheFitItsPixelsCallFor)
{
    addRasterDisplay(QStringLiteral("Same"), QSize(1920, 1080));
    addRasterDisplay(QStringLiteral("Small"), QSize(1280, 720));
    addRasterDisplay(QStringLiteral("Unreported"), std::nullopt);
    addRasterDisplay(QStringLiteral("Empty"), QSize(0, 1080));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setResolution(QSize(1920, 1080));
    canvas->setFitMode(OutputFit::Fill);
    CanvasManager &m = start();
    const QString id = canvas->canvasId();

    const struct
    {
        const char *what;
        QString output;
        int fit;
    } cases[] = {
        {"matching raster drives one to one", QStringLiteral("Same"), 0},
        {"another raster takes the canvas's fit", QStringLiteral("Small"), 2},
        {"no raster reported", QStringLiteral("Unreported"), 0},
        {"an empty raster counts as none", QStringLiteral("Empty"), 0},
        {"an unlisted output", QStringLiteral("ghost"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        canvas->setLegs({leg(QStringLiteral("A"))});
        m.assignOutput(id, c.output);
        EXPECT_EQ(canvas->legs(), (QList<Leg>{leg(c.output, true, c.fit), leg(QStringLiteral("A"))}));
        EXPECT_EQ(m.defaultFitModeFor(id, c.output), static_cast<OutputFit>(c.fit));
    }

    // An output already patched moves to the front, enabled and with a fresh fit;
    // unassigning drops every leg to it and keeps the others in order.
    canvas->setLegs({leg(QStringLiteral("A")), leg(QStringLiteral("Small"), false, 0), leg(QStringLiteral("B")),
                     leg(QStringLiteral("Small"), true, 1)});
    m.assignOutput(id, QStringLiteral("Small"));
    EXPECT_EQ(canvas->legs(), (QList<Leg>{leg(QStringLiteral("Small"), true, 2), leg(QStringLiteral("A")),
                                         leg(QStringLiteral("B"))}));
    canvas->setLegs({leg(QStringLiteral("A")), leg(QStringLiteral("Small")), leg(QStringLiteral("B")),
                     leg(QStringLiteral("Small"), false)});
    m.unassignOutput(id, QStringLiteral("Small"));
    EXPECT_EQ(canvas->legs(), (QList<Leg>{leg(QStringLiteral("A")), leg(QStringLiteral("B"))}));

    // Unlisted canvases are left alone.
    m.assignOutput(QStringLiteral("nobody"), QStringLiteral("Same"));
    m.unassignOutput(QStringLiteral("nobody"), QStringLiteral("A"));
    EXPECT_EQ(m.defaultFitModeFor(QStringLiteral("nobody"), QStringLiteral("Small")), OutputFit::Native);
}

TEST_F(CanvasManagerOutputsTest, AssigningAnLedSurfaceReplacesTheCanvasSurfaceLeg)
{
    for (const char *id : {"S1", "S2"})
        ASSERT_TRUE(registry.upsert(video_test::surface(QLatin1String(id), {{QStringLiteral("A"), 2}})));
    addRasterDisplay(QStringLiteral("D"), QSize(1920, 1080));
    CanvasData *canvas = addCanvas(QStringLiteral("Board"));
    CanvasManager &m = start();
    canvas->setLegs({leg(QStringLiteral("D")), leg(QStringLiteral("S1"), false, 2)});

    m.assignOutput(canvas->canvasId(), QStringLiteral("S2"));
    EXPECT_EQ(canvas->legs(), (QList<Leg>{leg(QStringLiteral("D")), leg(QStringLiteral("S2"), false, 2)}));
    m.unassignOutput(canvas->canvasId(), QStringLiteral("S2"));
    EXPECT_EQ(canvas->legs(), QList<Leg>{leg(QStringLiteral("D"))});
}

TEST_F(CanvasManagerOutputsTest, CanvasesOfAnOutputInListOrder)
{
    const QString o = QStringLiteral("O");
    CanvasData *parked = addCanvas(QStringLiteral("Parked"));
    CanvasData *driving = addCanvas(QStringLiteral("Driving"));
    CanvasData *twice = addCanvas(QStringLiteral("Twice"));
    addCanvas(QStringLiteral("Elsewhere"))->setLegs({leg(QStringLiteral("P"))});
    parked->setLegs({leg(o, false)});
    driving->setLegs({leg(QStringLiteral("P")), leg(o)});
    twice->setLegs({leg(o), leg(o, false)});
    CanvasManager &m = start();

    EXPECT_EQ(m.canvasDrivingOutput(o), driving->canvasId());
    EXPECT_EQ(m.canvasesUsingOutput(o), (QStringList{parked->canvasId(), driving->canvasId(), twice->canvasId()}));
    EXPECT_EQ(m.canvasesUsingOutput(o, true), (QStringList{driving->canvasId(), twice->canvasId()}));
    driving->setLegs({});
    twice->setLegs({leg(o, false)});
    EXPECT_EQ(m.canvasDrivingOutput(o), QString());
    EXPECT_EQ(m.canvasDrivingOutput(QString()), QString());
    EXPECT_TRUE(m.canvasesUsingOutput(QString()).isEmpty());
}

TEST_F(CanvasManagerOutputsTest, RastersAndDisplayLatency)
{
    addRasterDisplay(QStringLiteral("D"), QSize(1512, 982));
    addRasterDisplay(QStringLiteral("Blank"), std::nullopt);
    ASSERT_TRUE(registry.upsert(video_test::plainOutput<NdiSenderOutput>(QStringLiteral("N"))));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setResolution(QSize(1280, 720));
    CanvasManager &m = start();

    // Without a canvas monitor a display counts one pixel per point.
    EXPECT_EQ(m.outputDeviceRaster(QStringLiteral("D")), QSize(1512, 982));
    EXPECT_EQ(m.outputDeviceRaster(QStringLiteral("Blank")), QSize(-1, -1));
    EXPECT_EQ(m.outputDeviceRaster(QStringLiteral("ghost")), QSize(-1, -1));
    EXPECT_EQ(m.outputRasterSize(canvas->canvasId()), canvas->outputRasterSize());
    EXPECT_EQ(m.outputRasterSize(QStringLiteral("nobody")), QSize(-1, -1));

    QSignalSpy changes(&registry, &PhysicalOutputRegistry::outputsChanged);
    m.setDisplayLatencyOffsetNs(canvas->canvasId(), QStringLiteral("D"), 4'000'000);
    EXPECT_EQ(registry.output(QStringLiteral("D"))->latencyOffsetNs, 4'000'000);
    // The offset belongs to the display, whichever canvas asks.
    EXPECT_EQ(m.displayLatencyOffsetNs(QStringLiteral("nobody"), QStringLiteral("D")), 4'000'000);
    const int afterSet = changes.count();
    EXPECT_GT(afterSet, 0);
    m.setDisplayLatencyOffsetNs(canvas->canvasId(), QStringLiteral("D"), 4'000'000);
    m.setDisplayLatencyOffsetNs(canvas->canvasId(), QStringLiteral("N"), 7);
    m.setDisplayLatencyOffsetNs(canvas->canvasId(), QStringLiteral("ghost"), 7);
    EXPECT_EQ(changes.count(), afterSet);
    EXPECT_EQ(m.displayLatencyOffsetNs(canvas->canvasId(), QStringLiteral("N")), 0);
    EXPECT_EQ(m.displayLatencyOffsetNs(canvas->canvasId(), QStringLiteral("ghost")), 0);
}

} // namespace
