// A canvas's stored settings, its lenient JSON form, and the shape it takes
// from its first LED-surface leg, against a real output registry.

#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/models/CanvasIdleContent.h"
#include "tests/modules/video/VideoConfigTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace video_test;

QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

struct Read
{
    QString name;
    int parameterisation;
    QSize resolution;
    int type;
    int durationMs;
    int direction;
    double softness;
    int easing;
    bool show;
    bool alwaysOnTop;
    int fit;
    bool enabled;
    int idleKind;
    qsizetype legs;
};

Read readOf(const CanvasData &c)
{
    return {c.name(),
            c.parameterisation(),
            c.resolution(),
            c.transitionType(),
            c.transitionDurationMs(),
            c.transitionDirection(),
            c.transitionSoftness(),
            c.transitionEasing(),
            c.show(),
            c.alwaysOnTop(),
            int(c.fitMode()),
            c.enabled(),
            c.idleContent().kind,
            c.legs().size()};
}

void expectRead(const Read &actual, const Read &expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.parameterisation, expected.parameterisation);
    EXPECT_EQ(actual.resolution, expected.resolution);
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual.durationMs, expected.durationMs);
    EXPECT_EQ(actual.direction, expected.direction);
    EXPECT_DOUBLE_EQ(actual.softness, expected.softness);
    EXPECT_EQ(actual.easing, expected.easing);
    EXPECT_EQ(actual.show, expected.show);
    EXPECT_EQ(actual.alwaysOnTop, expected.alwaysOnTop);
    EXPECT_EQ(actual.fit, expected.fit);
    EXPECT_EQ(actual.enabled, expected.enabled);
    EXPECT_EQ(actual.idleKind, expected.idleKind);
    EXPECT_EQ(actual.legs, expected.legs);
}

const Read kDefaults{QString(), 0, QSize(1920, 1080), 0, 300, 0, 0.0, 0, true, false, 1, true, 0, 0};

Read with(std::function<void(Read &)> change)
{
    Read read = kDefaults;
    change(read);
    return read;
}

TEST(CanvasDataJson, HostileObjectsReadAsDefaultsOrInRange)
{
    const struct
    {
        const char *what;
        const char *json;
        Read expected;
    } cases[] = {
        {"every key of the wrong type",
         R"({"canvasId":"c","name":5,"kind":"1","resolutionWidth":"800","resolutionHeight":true,
             "transitionType":"2","transitionDurationMs":"5","transitionDirection":[],"transitionSoftness":"x",
             "transitionEasing":{},"show":0,"alwaysOnTop":"true","fitMode":"2","enabled":0,"idle":"clip",
             "legs":{"physicalOutputId":"o"},"defaultTransition":1,"fadeDurationMs":500})",
         kDefaults},
        {"legs with elements that are no objects", R"({"canvasId":"c","legs":[1,"x",null,{"physicalOutputId":"o"}]})",
         with([](Read &r) { r.legs = 4; })},
        {"fitMode 5", R"({"canvasId":"c","fitMode":5})", kDefaults},
        {"fitMode -1", R"({"canvasId":"c","fitMode":-1})", kDefaults},
        {"fitMode 2", R"({"canvasId":"c","fitMode":2})", with([](Read &r) { r.fit = 2; })},
        {"fitMode 0", R"({"canvasId":"c","fitMode":0})", with([](Read &r) { r.fit = 0; })},
        {"resolution 0 x -5", R"({"canvasId":"c","resolutionWidth":0,"resolutionHeight":-5})",
         with([](Read &r) { r.resolution = QSize(1, 1); })},
        {"resolution 1e9 x 1e300", R"({"canvasId":"c","resolutionWidth":1e9,"resolutionHeight":1e300})",
         with([](Read &r) { r.resolution = QSize(16384, 16384); })},
        {"transitions out of range",
         R"({"canvasId":"c","transitionType":9,"transitionDurationMs":-5,"transitionDirection":8,
             "transitionEasing":3,"transitionSoftness":0.25})",
         with([](Read &r) {
             r.direction = 3;
             r.durationMs = 0;
             r.easing = 1;
             r.softness = 0.25;
         })},
        {"older pair without transitionType", R"({"canvasId":"c","defaultTransition":1,"fadeDurationMs":500})",
         with([](Read &r) {
             r.type = 2;
             r.durationMs = 500;
         })},
        {"older pair beside transitionType 0",
         R"({"canvasId":"c","transitionType":0,"defaultTransition":1,"fadeDurationMs":500})", kDefaults},
        {"older pair, another transition and a negative fade",
         R"({"canvasId":"c","defaultTransition":3,"fadeDurationMs":-5})", with([](Read &r) { r.durationMs = 0; })},
        {"kind of a strip and idle content", R"({"canvasId":"c","kind":1,"idle":{"kind":"clip"}})",
         with([](Read &r) {
             r.parameterisation = 1;
             r.idleKind = 2;
         })},
        {"kind out of range", R"({"canvasId":"c","kind":-3})", kDefaults},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CanvasData> canvas(CanvasData::fromJson(parse(c.json), nullptr));
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->canvasId(), QStringLiteral("c"));
        expectRead(readOf(*canvas), c.expected);
    }
}

TEST(CanvasDataJson, WithoutAUsableIdNothingIsCreated)
{
    QObject parent;
    for (const char *json : {R"({})", R"({"canvasId":""})", R"({"canvasId":5})", R"({"canvasId":null})"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(CanvasData::fromJson(parse(json), &parent), nullptr);
    }
    EXPECT_TRUE(parent.children().isEmpty());
}

TEST(CanvasDataJson, TenThousandLegsAreReadInOrder)
{
    QJsonArray legs;
    for (int i = 0; i < 10000; ++i)
        legs.append(QJsonObject{{QStringLiteral("physicalOutputId"), QString::number(i)}});
    std::unique_ptr<CanvasData> canvas(
        CanvasData::fromJson(QJsonObject{{QStringLiteral("canvasId"), QStringLiteral("c")},
                                         {QStringLiteral("legs"), legs}},
                             nullptr));
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->legs().size(), 10000);
    EXPECT_EQ(canvas->legs().last().physicalOutputId, QStringLiteral("9999"));
    EXPECT_EQ(canvas->toJson().value(QLatin1String("legs")).toArray().size(), 10000);
}

TEST(CanvasDataJson, WritesKindAndIdleOnlyWhenTheyAreSetAndReadsBackWhatItWrote)
{
    CanvasData plain(QStringLiteral("p"), nullptr);
    const QJsonObject written = plain.toJson();
    EXPECT_FALSE(written.contains(QLatin1String("kind")));
    EXPECT_FALSE(written.contains(QLatin1String("idle")));
    EXPECT_FALSE(written.contains(QLatin1String("connected")));
    std::unique_ptr<CanvasData> back(CanvasData::fromJson(written, nullptr));
    ASSERT_NE(back, nullptr);
    expectRead(readOf(*back), kDefaults);

    std::unique_ptr<CanvasData> strip(CanvasData::fromJson(
        parse(R"({"canvasId":"s","name":"Ribbon","kind":1,"resolutionWidth":3840,"resolutionHeight":64,
                  "transitionType":3,"transitionDurationMs":750,"transitionDirection":2,"transitionSoftness":0.2,
                  "transitionEasing":1,"show":false,"alwaysOnTop":true,"fitMode":2,"enabled":false,
                  "idle":{"kind":"stream","streamId":"s1","backupKind":"image","backupMediaEntryId":"m",
                          "busIds":["b1","b2"]},
                  "legs":[{"physicalOutputId":"o","enabled":false,"fitMode":2}]})"),
        nullptr));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->toJson().value(QLatin1String("kind")).toInt(), 1);
    std::unique_ptr<CanvasData> again(CanvasData::fromJson(strip->toJson(), nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->toJson(), strip->toJson());
    EXPECT_EQ(again->idleContent().busIds, (QStringList{QStringLiteral("b1"), QStringLiteral("b2")}));
    EXPECT_EQ(again->legs(), (QList<Leg>{leg(QStringLiteral("o"), false, 2)}));
}

TEST(CanvasIdleContentJson, LenientReadingAndExactWords)
{
    const struct
    {
        const char *json;
        int kind;
        int backupKind;
        QStringList buses;
        QString media;
    } cases[] = {
        {R"({"kind":"Clip"})", 0, 0, {}, {}},
        {R"({"kind":"clip","mediaEntryId":"m"})", 2, 0, {}, QStringLiteral("m")},
        {R"({"kind":2,"backupKind":"stream","mediaEntryId":7})", 0, 3, {}, {}},
        {R"({"kind":"image","busIds":["b1",3,null,"b2"]})", 1, 0,
         {QStringLiteral("b1"), QString(), QString(), QStringLiteral("b2")}, {}},
        {R"({"kind":"stream","busIds":"b1"})", 3, 0, {}, {}},
        {R"({})", 0, 0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const CanvasIdleContent idle = CanvasIdleContent::fromJson(parse(c.json));
        EXPECT_EQ(idle.kind, c.kind);
        EXPECT_EQ(idle.backupKind, c.backupKind);
        EXPECT_EQ(idle.busIds, c.buses);
        EXPECT_EQ(idle.mediaEntryId, c.media);
    }
    CanvasIdleContent odd;
    odd.kind = 7;
    odd.backupKind = -1;
    const QJsonObject written = odd.toJson();
    EXPECT_EQ(written.size(), 7);
    EXPECT_EQ(written.value(QLatin1String("kind")).toString(), QStringLiteral("none"));
    EXPECT_EQ(written.value(QLatin1String("backupKind")).toString(), QStringLiteral("none"));
}

// --- setters -----------------------------------------------------------------------

TEST(CanvasDataSetters, ClampBeforeComparingAndAnnounceInOrder)
{
    const struct
    {
        const char *what;
        std::function<void(CanvasData &)> set;
        std::function<bool(const CanvasData &)> holds;
        QStringList signalNames;
    } cases[] = {
        {"type 9 is a cut: unchanged", [](CanvasData &c) { c.setTransitionType(9); },
         [](const CanvasData &c) { return c.transitionType() == 0; }, {}},
        {"type 4", [](CanvasData &c) { c.setTransitionType(4); },
         [](const CanvasData &c) { return c.transitionType() == 4; }, {"transitionChanged", "configChanged"}},
        {"direction -2 is 0: unchanged", [](CanvasData &c) { c.setTransitionDirection(-2); },
         [](const CanvasData &c) { return c.transitionDirection() == 0; }, {}},
        {"direction 8 is 3", [](CanvasData &c) { c.setTransitionDirection(8); },
         [](const CanvasData &c) { return c.transitionDirection() == 3; }, {"transitionChanged", "configChanged"}},
        {"easing 3 is 1", [](CanvasData &c) { c.setTransitionEasing(3); },
         [](const CanvasData &c) { return c.transitionEasing() == 1; }, {"transitionChanged", "configChanged"}},
        {"duration -5 is 0", [](CanvasData &c) { c.setTransitionDurationMs(-5); },
         [](const CanvasData &c) { return c.transitionDurationMs() == 0; }, {"transitionChanged", "configChanged"}},
        {"softness not a number is 0: unchanged", [](CanvasData &c) { c.setTransitionSoftness(std::nan("")); },
         [](const CanvasData &c) { return c.transitionSoftness() == 0.0; }, {}},
        {"width 0 is 1", [](CanvasData &c) { c.setResolutionWidth(0); },
         [](const CanvasData &c) { return c.resolution() == QSize(1, 1080); },
         {"resolutionChanged", "mappingChanged", "configChanged"}},
        {"height 100000 is 16384", [](CanvasData &c) { c.setResolutionHeight(100000); },
         [](const CanvasData &c) { return c.resolution() == QSize(1920, 16384); },
         {"resolutionChanged", "mappingChanged", "configChanged"}},
        {"size -5 x 1e5", [](CanvasData &c) { c.setResolution(QSize(-5, 100000)); },
         [](const CanvasData &c) { return c.resolution() == QSize(1, 16384); },
         {"resolutionChanged", "mappingChanged", "configChanged"}},
        {"connected is run-time only", [](CanvasData &c) { c.setConnected(true); },
         [](const CanvasData &c) { return c.connected(); }, {"connectedChanged"}},
        {"name", [](CanvasData &c) { c.setName(QStringLiteral("Main")); },
         [](const CanvasData &c) { return c.name() == QLatin1String("Main"); }, {"nameChanged", "configChanged"}},
        {"fit", [](CanvasData &c) { c.setFitMode(programimage::OutputFit::Fill); },
         [](const CanvasData &c) { return c.fitMode() == programimage::OutputFit::Fill; },
         {"fitModeChanged", "configChanged"}},
        {"same fit", [](CanvasData &c) { c.setFitMode(programimage::OutputFit::Fit); },
         [](const CanvasData &c) { return c.fitMode() == programimage::OutputFit::Fit; }, {}},
        {"idle content", [](CanvasData &c) { c.setIdleContent(idleOf(2, QStringLiteral("m"))); },
         [](const CanvasData &c) { return c.idleContent().kind == 2; }, {"idleContentChanged", "configChanged"}},
        {"same idle content", [](CanvasData &c) { c.setIdleContent(CanvasIdleContent()); },
         [](const CanvasData &c) { return c.idleContent().kind == 0; }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CanvasData canvas(QStringLiteral("c"), nullptr);
        QStringList log;
        recordSignals(&canvas, &log);
        c.set(canvas);
        EXPECT_TRUE(c.holds(canvas));
        EXPECT_EQ(log, c.signalNames);
    }

    CanvasData canvas(QStringLiteral("c"), nullptr);
    canvas.setResolutionWidth(16384);
    QStringList log;
    recordSignals(&canvas, &log);
    canvas.setResolutionWidth(20000);
    EXPECT_TRUE(log.isEmpty()) << "compared after the clamp";
    EXPECT_EQ(canvas.toEngineConfig().resolution, QSize(16384, 1080));
}

TEST(CanvasDataSetters, TransitionGoesToTheEngineNormalised)
{
    CanvasData canvas(QStringLiteral("c"), nullptr);
    canvas.setTransitionType(3);
    canvas.setTransitionDurationMs(2500);
    canvas.setTransitionDirection(1);
    canvas.setTransitionEasing(1);
    canvas.setTransitionSoftness(0.9);
    const transitions::TransitionSpec spec = canvas.transition();
    EXPECT_EQ(spec.type, transitions::TransitionSpec::Wipe);
    EXPECT_EQ(spec.durationNs, 2'500'000'000);
    EXPECT_EQ(spec.direction, transitions::TransitionSpec::RightToLeft);
    EXPECT_EQ(spec.easing, transitions::TransitionSpec::Ease);
    EXPECT_DOUBLE_EQ(spec.softness, 0.5);
    EXPECT_DOUBLE_EQ(canvas.transitionSoftness(), 0.9) << "stored as given";
}

// --- shape -------------------------------------------------------------------------

class CanvasDataShape : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registry.upsert(plainOutput<DisplayOutput>(QStringLiteral("D"), true)));
        // A: 3 + 2 cabinets of 100 x 50 and an unassigned run of 1, folded
        // 3 per row in 2 rows on a raster of 0 x 0.
        SurfaceOutput a = surface(QStringLiteral("A"), {{QStringLiteral("L"), 3}, {QStringLiteral("R"), 2}},
                                  {100, 50, 5.0}, fold(3, 2));
        a.geometry.sections.append(SurfaceSection{QString::fromLatin1(kUnassignedRunId), QString(), 1, 1});
        ASSERT_TRUE(registry.upsert(a));
        SurfaceOutput b = surface(QStringLiteral("B"), {{QStringLiteral("X"), 4}}, {80, 40, 3.0});
        b.parameterisation = 0;
        ASSERT_TRUE(registry.upsert(b));
    }

    PhysicalOutputRegistry registry;
};

TEST_F(CanvasDataShape, TheFirstLedSurfaceLegShapesTheCanvas)
{
    CanvasData canvas(QStringLiteral("c"), nullptr);
    canvas.setLegs({leg(QStringLiteral("D")), leg(QStringLiteral("A")), leg(QStringLiteral("B"))});
    canvas.setOutputSource(&registry);

    ASSERT_NE(canvas.shapeOutput(), nullptr);
    EXPECT_EQ(canvas.shapeOutput()->outputId, QStringLiteral("A"));
    EXPECT_EQ(canvas.parameterisation(), 1);
    EXPECT_TRUE(canvas.hasGeometry());
    EXPECT_EQ(canvas.fullGeometry().sections.size(), 3);
    EXPECT_EQ(canvas.geometry().sections.size(), 2) << "without the unassigned run";
    EXPECT_EQ(canvas.cabinetPixelW(), 100);
    EXPECT_TRUE(canvas.hasMapping());
    EXPECT_EQ(canvas.mappingCabinetsPerRow(), 3);
    EXPECT_EQ(canvas.outputQuads().size(), 2);
    // A raster of 0 x 0 uses what the fold covers: two rows of 300 x 50.
    EXPECT_EQ(canvas.outputRasterSize(), QSize(300, 100));
    EXPECT_EQ(canvas.surfaceRaster(), QSize(600, 50));
    EXPECT_EQ(canvas.toEngineConfig().resolution, QSize(600, 50)) << "rendered unfolded";
    EXPECT_EQ(canvas.toEngineConfig().id, QStringLiteral("c"));

    const QVariantList sections = canvas.sectionsVariant();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections.at(1).toMap().value(QStringLiteral("role")), QStringLiteral("R"));
    EXPECT_EQ(sections.at(1).toMap().value(QStringLiteral("widthPx")), 200);

    const QVariantList bands = canvas.mappingBandsVariant();
    ASSERT_EQ(bands.size(), 2);
    const QVariantMap second = bands.at(1).toMap();
    EXPECT_EQ(second.value(QStringLiteral("srcX")), 300);
    EXPECT_EQ(second.value(QStringLiteral("dstY")), 50);
    EXPECT_EQ(second.value(QStringLiteral("row")), 1);

    const QVariantList legs = canvas.legsVariant();
    ASSERT_EQ(legs.size(), 3);
    EXPECT_EQ(legs.at(0).toMap().value(QStringLiteral("present")), true);
    EXPECT_EQ(legs.at(1).toMap().value(QStringLiteral("kind")), int(OutputKind::Surface));
    EXPECT_EQ(legs.at(1).toMap().value(QStringLiteral("label")), QStringLiteral("A label"));
}

TEST_F(CanvasDataShape, WithoutASourceOrAnLedLegTheStoredValuesAnswer)
{
    std::unique_ptr<CanvasData> canvas(CanvasData::fromJson(
        parse(R"({"canvasId":"c","kind":1,"resolutionWidth":1280,"resolutionHeight":720,
                  "legs":[{"physicalOutputId":"A"},{"physicalOutputId":"gone"}]})"),
        nullptr));
    ASSERT_NE(canvas, nullptr);
    for (const OutputSource *source : {static_cast<const OutputSource *>(nullptr),
                                       static_cast<const OutputSource *>(&registry)}) {
        if (source) {
            canvas->setOutputSource(source);
            canvas->setLegs({leg(QStringLiteral("gone")), leg(QStringLiteral("D"))});
        }
        SCOPED_TRACE(source ? "a source, no LED leg" : "no source");
        EXPECT_EQ(canvas->shapeOutput(), nullptr);
        EXPECT_EQ(canvas->parameterisation(), 1);
        EXPECT_EQ(canvas->outputRasterSize(), QSize(1280, 720));
        EXPECT_EQ(canvas->surfaceRaster(), QSize(-1, -1));
        EXPECT_EQ(canvas->mapping(), SurfaceMapping());
        const QVariantList bands = canvas->mappingBandsVariant();
        ASSERT_EQ(bands.size(), 1);
        EXPECT_EQ(bands.first().toMap(), (QVariantMap{{QStringLiteral("srcX"), 0},
                                                      {QStringLiteral("srcW"), 1280},
                                                      {QStringLiteral("dstX"), 0},
                                                      {QStringLiteral("dstY"), 0},
                                                      {QStringLiteral("dstW"), 1280},
                                                      {QStringLiteral("dstH"), 720},
                                                      {QStringLiteral("row"), 0}}));
        const QVariantMap missing = canvas->legsVariant().first().toMap();
        EXPECT_EQ(missing.value(QStringLiteral("label")), QString());
        EXPECT_EQ(missing.value(QStringLiteral("kind")), 0);
        EXPECT_EQ(missing.value(QStringLiteral("present")), false);
    }
}

TEST_F(CanvasDataShape, SetLegsAnnouncesOnlyWhatChanged)
{
    CanvasData canvas(QStringLiteral("c"), nullptr);
    canvas.setOutputSource(&registry);
    canvas.setLegs({leg(QStringLiteral("D")), leg(QStringLiteral("B"))});
    const struct
    {
        const char *what;
        QList<Leg> legs;
        QStringList signalNames;
    } steps[] = {
        {"an equal list", {leg(QStringLiteral("D")), leg(QStringLiteral("B"))}, {}},
        {"one enabled flag", {leg(QStringLiteral("D"), false), leg(QStringLiteral("B"))},
         {"legsChanged", "configChanged"}},
        {"a new first LED surface of another kind",
         {leg(QStringLiteral("A")), leg(QStringLiteral("D"), false), leg(QStringLiteral("B"))},
         {"legsChanged", "shapeChanged", "geometryChanged", "parameterisationChanged", "mappingChanged",
          "configChanged"}},
        {"a fit mode of a later leg", {leg(QStringLiteral("A")), leg(QStringLiteral("D"), false, 2), leg(QStringLiteral("B"))},
         {"legsChanged", "configChanged"}},
        {"no legs", {}, {"legsChanged", "shapeChanged", "geometryChanged", "parameterisationChanged",
                         "mappingChanged", "configChanged"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        QStringList log;
        recordSignals(&canvas, &log);
        canvas.setLegs(step.legs);
        EXPECT_EQ(canvas.legs(), step.legs);
        EXPECT_EQ(log, step.signalNames);
        canvas.disconnect();
    }
}

TEST_F(CanvasDataShape, RepublishAnnouncesSurfaceEditsWithoutSaving)
{
    CanvasData canvas(QStringLiteral("c"), nullptr);
    canvas.setLegs({leg(QStringLiteral("A"))});
    QStringList log;
    recordSignals(&canvas, &log);
    canvas.setOutputSource(&registry);
    EXPECT_TRUE(log.isEmpty()) << "a new source is taken silently";

    canvas.republish(false);
    EXPECT_TRUE(log.isEmpty()) << "nothing changed";

    SurfaceOutput edited = *static_cast<const SurfaceOutput *>(registry.output(QStringLiteral("A")));
    edited.fold->rasterW = 400;
    edited.fold->rasterH = 120;
    ASSERT_TRUE(registry.upsert(edited));
    canvas.republish(false);
    EXPECT_EQ(log, QStringList{QStringLiteral("mappingChanged")});
    EXPECT_EQ(canvas.outputRasterSize(), QSize(400, 120));

    log.clear();
    edited.geometry.sections[0].role = QStringLiteral("Home");
    ASSERT_TRUE(registry.upsert(edited));
    canvas.republish(true);
    EXPECT_EQ(log, (QStringList{QStringLiteral("geometryChanged"), QStringLiteral("mappingChanged"),
                                QStringLiteral("configChanged")}));
}

} // namespace
