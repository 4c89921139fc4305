// The overlay documents drawn above a canvas renderer: the statistics
// readout over a stand-in renderer, the mapping check's fit, numbers and
// band colours, and the overlay tree loaded in an engine of its own with
// none of the application's shared singletons published.

#include "modules/video/runtime/CanvasRenderer.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_ThemePlugin)

namespace {

// A stand-in renderer with every property the readout reads.
const char *kStats = R"(
import QtQuick
import App.Video
Item {
    property alias fake: fake
    property alias stats: stats
    QtObject {
        id: fake
        property bool statsVisible: true
        property int queueDepth: 2
        property int framesPresented: 1234
        property int framesLate: 0
        property int framesDroppedOverflow: 0
        property string overflowBySource: ""
        property int framesReadback: 0
        property int framesHardwareUpload: 0
        property string lockState: "Unlocked"
        property string cadenceRate: "—"
        property string cadenceRateSource: "—"
        property real tickJitterNs: 0
        property real latencyOffsetNs: 0
    }
    CanvasStatsOverlay { id: stats; renderer: fake }
}
)";

const char *kMapping = R"(
import QtQuick
import App.Theme
import App.Video
Item {
    width: 1920; height: 1080
    property alias check: check
    readonly property color even: Theme.colorPrimaryBorder
    readonly property color odd: Theme.colorWarning
    MappingCheckOverlay { id: check; anchors.fill: parent }
}
)";

class CanvasOverlaysTest : public ::testing::Test
{
protected:
    std::unique_ptr<QObject> load(const char *document)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(document, QUrl(QStringLiteral("qrc:/test/Host.qml")));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    static QObject *child(QObject *root, const char *name)
    {
        return root->property(name).value<QObject *>();
    }

    QQmlEngine engine;
};

TEST_F(CanvasOverlaysTest, StatisticsReadoutLines)
{
    auto root = load(kStats);
    ASSERT_TRUE(root);
    QObject *fake = child(root.get(), "fake");
    QObject *stats = child(root.get(), "stats");
    QObject *line1 = child(stats, "firstLine");
    QObject *line2 = child(stats, "secondLine");
    const auto text = [](QObject *line) { return line->property("text").toString(); };
    const auto colour = [](QObject *line) { return line->property("color").value<QColor>().name(); };

    EXPECT_TRUE(stats->property("visible").toBool());
    EXPECT_EQ(text(line1), QStringLiteral("d2 · 1234 shown · 0 late · 0 ovf"));
    EXPECT_EQ(colour(line1), QStringLiteral("#888888"));
    EXPECT_EQ(text(line2), QStringLiteral("Unlocked · — · jitter 0ns · lat 0ns"));

    struct Step
    {
        const char *property;
        QVariant value;
        const char *line1;
        const char *colour;
    };
    const Step steps[] = {
        {"framesLate", 1, "d2 · 1234 shown · 1 late · 0 ovf", "#f78234"},
        {"framesLate", 0, "d2 · 1234 shown · 0 late · 0 ovf", "#888888"},
        {"framesHardwareUpload", 7, "d2 · 1234 shown · 0 late · 0 ovf  hw", "#888888"},
        {"framesReadback", 5, "d2 · 1234 shown · 0 late · 0 ovf  rb:5", "#888888"},
        {"overflowBySource", QStringLiteral("a=3 b=4"), "d2 · 1234 shown · 0 late · 0 ovf  [a=3 b=4]  rb:5", "#888888"},
        {"framesDroppedOverflow", 7, "d2 · 1234 shown · 0 late · 7 ovf  [a=3 b=4]  rb:5", "#f78234"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.property);
        fake->setProperty(step.property, step.value);
        EXPECT_EQ(text(line1), QString::fromUtf8(step.line1));
        EXPECT_EQ(colour(line1), QLatin1String(step.colour));
    }

    fake->setProperty("lockState", QStringLiteral("Locked"));
    fake->setProperty("cadenceRate", QStringLiteral("60"));
    fake->setProperty("cadenceRateSource", QStringLiteral("Exact"));
    fake->setProperty("tickJitterNs", 1500);
    fake->setProperty("latencyOffsetNs", 2000000);
    EXPECT_EQ(stats->property("cadenceLabel").toString(), QStringLiteral("60Hz (Exact)"));
    EXPECT_EQ(text(line2), QStringLiteral("Locked · 60Hz (Exact) · jitter 1500ns · lat 2000000ns"));
    fake->setProperty("cadenceRate", QStringLiteral("59.94"));
    fake->setProperty("cadenceRateSource", QStringLiteral("Snapped"));
    EXPECT_EQ(stats->property("cadenceLabel").toString(), QStringLiteral("59.94Hz (Snapped)"));
}

QVariantMap cell(int x, int y, int w, int h, int ordinal, int band)
{
    return QVariantMap{{QStringLiteral("x"), x},         {QStringLiteral("y"), y},
                       {QStringLiteral("w"), w},         {QStringLiteral("h"), h},
                       {QStringLiteral("ordinal"), ordinal}, {QStringLiteral("band"), band}};
}

// The drawn cells, in list order.
QList<QQuickItem *> cellsOf(QQuickItem *check)
{
    QList<QQuickItem *> cells;
    for (QQuickItem *item : check->childItems()) {
        if (item->metaObject()->indexOfProperty("modelData") >= 0)
            cells.append(item);
    }
    return cells;
}

TEST_F(CanvasOverlaysTest, MappingCheckFitsTheRasterAndSizesNumbers)
{
    auto root = load(kMapping);
    ASSERT_TRUE(root);
    auto *check = qobject_cast<QQuickItem *>(child(root.get(), "check"));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isVisible());

    check->setProperty("rasterWidth", 3840);
    check->setProperty("rasterHeight", 240);
    EXPECT_DOUBLE_EQ(check->property("fitScale").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(check->property("fitX").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(check->property("fitY").toDouble(), 480.0);
    // No cells: nothing shown.
    EXPECT_FALSE(check->isVisible());

    // At scale 0.5: 128 x 64 -> 64 x 32 (16 px); 40 x 20 -> 20 x 10 (6 px);
    // 24 x 40 -> 12 x 20 px (7 px, outline only) and 26 x 16 -> 13 x 8 px
    // (6 px, outline only).
    check->setProperty("cells", QVariantList{cell(0, 0, 128, 64, 1, 0), cell(128, 0, 40, 20, 2, 1),
                                             cell(168, 0, 24, 40, 3, 2), cell(192, 0, 26, 16, 4, 3)});
    EXPECT_TRUE(check->isVisible());
    const QList<QQuickItem *> cells = cellsOf(check);
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[1]->position(), QPointF(64, 480));
    EXPECT_EQ(cells[1]->size(), QSizeF(20, 10));

    const QColor even = root->property("even").value<QColor>();
    const QColor odd = root->property("odd").value<QColor>();
    struct Expect
    {
        int pixelSize;
        bool numbered;
        QColor border;
    };
    const Expect expected[] = {{16, true, even}, {6, true, odd}, {7, false, even}, {6, false, odd}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto *number = cells[i]->childItems().value(0);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->property("font").value<QFont>().pixelSize(), expected[i].pixelSize);
        EXPECT_EQ(number->isVisible(), expected[i].numbered);
        EXPECT_EQ(cells[i]->property("border").value<QObject *>()->property("color").value<QColor>(),
                  expected[i].border);
    }

    // A missing canvas's raster hides the check.
    check->setProperty("rasterWidth", -1);
    EXPECT_FALSE(check->isVisible());
}

TEST_F(CanvasOverlaysTest, OverlayTreeHasNoStatisticsUnlessSwitchedOn)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlPropertyMap scene;
    scene.insert(QStringLiteral("rasterWidth"), 1920);
    scene.insert(QStringLiteral("rasterHeight"), 1080);
    scene.insert(QStringLiteral("patternCells"), QVariantList{});
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        if (on)
            qputenv("HVX_CANVAS_STATS", "1");
        else
            qunsetenv("HVX_CANVAS_STATS");
        CanvasRenderer renderer;
        QQuickItem parent;
        parent.setSize(QSizeF(1920, 1080));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/App/Video/CanvasOverlays.qml")));
        std::unique_ptr<QObject> overlays(component.createWithInitialProperties(
            {{QStringLiteral("productionId"), QStringLiteral("c1")},
             {QStringLiteral("canvasRenderer"), QVariant::fromValue<QObject *>(&renderer)},
             {QStringLiteral("scene"), QVariant::fromValue<QObject *>(&scene)}}));
        ASSERT_TRUE(overlays) << component.errorString().toStdString();
        qobject_cast<QQuickItem *>(overlays.get())->setParentItem(&parent);
        bool found = false;
        for (QObject *object : overlays->findChildren<QObject *>()) {
            if (QString::fromUtf8(object->metaObject()->className()).startsWith(QStringLiteral("CanvasStatsOverlay")))
                found = true;
        }
        EXPECT_EQ(found, on);
        auto *check = overlays->findChild<QQuickItem *>(QStringLiteral("mappingCheck"));
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->property("rasterWidth").toInt(), 1920);
    }
    qunsetenv("HVX_CANVAS_STATS");
}

} // namespace
