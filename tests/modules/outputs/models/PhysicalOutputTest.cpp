// The JSON form and comparison of every output kind, the kind descriptors,
// sync groups and production keys.

#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/outputs/models/Leg.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/NdiSenderOutput.h"
#include "modules/outputs/models/OutputFactory.h"
#include "modules/outputs/models/OutputKindRegistry.h"
#include "modules/outputs/models/ProductionKey.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/outputs/models/SyncGroup.h"

#include <QJsonArray>

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(PhysicalOutputJson, WritesTheBaseFieldsAndTheKindsOwnObject)
{
    AudioDeviceOutput audio;
    audio.outputId = QStringLiteral("a");
    audio.label = QStringLiteral("Speakers");
    audio.address = QStringLiteral("alsa:x#2");
    audio.present = true;
    audio.latencyOffsetNs = -1500000;
    audio.backend = 5;
    EXPECT_EQ(audio.toJson(), (QJsonObject{{QStringLiteral("outputId"), QStringLiteral("a")},
                                           {QStringLiteral("label"), QStringLiteral("Speakers")},
                                           {QStringLiteral("kind"), 3},
                                           {QStringLiteral("address"), QStringLiteral("alsa:x#2")},
                                           {QStringLiteral("latencyOffsetNs"), -1500000.0},
                                           {QStringLiteral("syncGroupId"), QStringLiteral("house")},
                                           {QStringLiteral("audio"), QJsonObject{{QStringLiteral("backend"), 5}}}}));

    NdiSenderOutput ndi;
    ndi.readExtra(QJsonObject{{QStringLiteral("ndi"), QJsonObject{{QStringLiteral("rateNum"), 0},
                                                                  {QStringLiteral("rateDen"), 1}}}});
    EXPECT_EQ(ndi.rate.num, 60) << "a rate that is not positive is ignored";
    ndi.readExtra(QJsonObject{{QStringLiteral("ndi"), QJsonObject{{QStringLiteral("rateNum"), 50},
                                                                  {QStringLiteral("rateDen"), 1}}}});
    EXPECT_EQ(ndi.toJson().value(QStringLiteral("ndi")).toObject(),
              (QJsonObject{{QStringLiteral("rateNum"), 50}, {QStringLiteral("rateDen"), 1}}));
    EXPECT_EQ(ndi.ports(), 2);
    EXPECT_EQ(audio.ports(), 1);
    EXPECT_FALSE(audio.nativeRaster().has_value());
    EXPECT_FALSE(ndi.nativeRate().has_value());
}

TEST(PhysicalOutputJson, SameAsComparesKindBaseFieldsAndExtra)
{
    AudioDeviceOutput a;
    a.outputId = QStringLiteral("x");
    std::unique_ptr<PhysicalOutput> copy = a.clone();
    EXPECT_TRUE(a.sameAs(*copy));

    AudioDeviceOutput otherBackend = a;
    otherBackend.backend = 4;
    EXPECT_FALSE(a.sameAs(otherBackend));

    AudioDeviceOutput absent = a;
    absent.present = true;
    EXPECT_FALSE(a.sameAs(absent));

    NdiSenderOutput ndi;
    ndi.outputId = QStringLiteral("x");
    EXPECT_FALSE(a.sameAs(ndi));
    EXPECT_FALSE(ndi.sameAs(a));
}

TEST(LegJson, MissingOrMistypedKeysReadAsDefaults)
{
    EXPECT_EQ(Leg::fromJson({}), (Leg{QString(), true, 0}));
    EXPECT_EQ(Leg::fromJson({{QStringLiteral("physicalOutputId"), 3},
                             {QStringLiteral("enabled"), QStringLiteral("no")},
                             {QStringLiteral("fitMode"), 1.5}}),
              (Leg{QString(), true, 0}));
    const Leg leg{QStringLiteral("o"), false, 2};
    EXPECT_EQ(Leg::fromJson(leg.toJson()), leg);
}

QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> pairs)
{
    QJsonObject json;
    for (const auto &[key, value] : pairs)
        json.insert(key, value);
    return json;
}

TEST(OutputFactory, HostileJsonNeverCrashesAndReadsAsDefaults)
{
    // Kinds that do not read as a whole number from 0 to 3 make no output.
    for (const QJsonValue &kind : {QJsonValue(4), QJsonValue(-1), QJsonValue(1.5), QJsonValue(QStringLiteral("1")),
                                   QJsonValue(QJsonArray{0}), QJsonValue(1e30), QJsonValue()}) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{kind}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(OutputFactory::fromJson(object({{QStringLiteral("kind"), kind}})), nullptr);
    }
    EXPECT_EQ(OutputFactory::fromJson({}), nullptr);

    struct Latency
    {
        QJsonValue json;
        std::int64_t expected;
    };
    const Latency latencies[] = {
        {-1500000.7, -1500000},
        {1500.7, 1500},
        {1e30, kMaxLatencyOffsetNs},
        {-1e30, -kMaxLatencyOffsetNs},
        {QStringLiteral("12"), 0},
        {QJsonValue(), 0},
    };
    for (const Latency &c : latencies) {
        const auto out = OutputFactory::fromJson(
            object({{QStringLiteral("kind"), 3}, {QStringLiteral("latencyOffsetNs"), c.json}}));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->latencyOffsetNs, c.expected) << c.json.toDouble();
    }
    EXPECT_EQ(latencyOffsetFromDouble(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(latencyOffsetFromDouble(std::numeric_limits<double>::infinity()), 0);

    // Sub-objects of the wrong type, keys of the wrong type, deep junk.
    const QJsonObject junk{{QStringLiteral("a"), QJsonArray{QJsonObject{{QStringLiteral("b"), QJsonArray{1, 2}}}}}};
    const auto display = OutputFactory::fromJson(object({{QStringLiteral("kind"), 0},
                                                         {QStringLiteral("outputId"), 5},
                                                         {QStringLiteral("syncGroupId"), QString()},
                                                         {QStringLiteral("display"), QJsonArray{junk}}}));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->outputId, QString());
    EXPECT_EQ(display->syncGroupId, QStringLiteral("house"));
    EXPECT_FALSE(display->nativeRaster().has_value());

    struct Pair
    {
        const char *name;
        QJsonObject display;
        bool raster;
        bool rate;
    };
    const Pair pairs[] = {
        {"width without height", {{QStringLiteral("rasterW"), 1920}}, false, false},
        {"zero width", {{QStringLiteral("rasterW"), 0}, {QStringLiteral("rasterH"), 1080}}, false, false},
        {"zero and negative rate", {{QStringLiteral("rateNum"), 0}, {QStringLiteral("rateDen"), -1}}, false, false},
        {"both pairs", {{QStringLiteral("rasterW"), 1920}, {QStringLiteral("rasterH"), 1080},
                        {QStringLiteral("rateNum"), 60000}, {QStringLiteral("rateDen"), 1001}}, true, true},
    };
    for (const Pair &c : pairs) {
        SCOPED_TRACE(c.name);
        const auto out = OutputFactory::fromJson(object({{QStringLiteral("kind"), 0}, {QStringLiteral("display"), c.display}}));
        EXPECT_EQ(out->nativeRaster().has_value(), c.raster);
        EXPECT_EQ(out->nativeRate().has_value(), c.rate);
    }

    const auto surface = OutputFactory::fromJson(object(
        {{QStringLiteral("kind"), 1},
         {QStringLiteral("surface"), QJsonObject{{QStringLiteral("parameterisation"), QStringLiteral("x")},
                                                 {QStringLiteral("geometry"), QJsonArray{}},
                                                 {QStringLiteral("fold"), junk}}}}));
    ASSERT_NE(surface, nullptr);
    const auto &led = static_cast<const SurfaceOutput &>(*surface);
    EXPECT_EQ(led.parameterisation, 0);
    EXPECT_TRUE(led.geometry.sections.isEmpty());
    ASSERT_TRUE(led.fold.has_value()) << "a fold key, however bad, sets a fold";
    EXPECT_EQ(*led.fold, SurfaceMapping{});
    EXPECT_FALSE(led.nativeRaster().has_value());

    const auto ndi = OutputFactory::fromJson(object({{QStringLiteral("kind"), 2}, {QStringLiteral("ndi"), 3}}));
    EXPECT_EQ(static_cast<const NdiSenderOutput &>(*ndi).rate.num, 60);
}

TEST(OutputFactory, EveryKindSurvivesItsJsonForm)
{
    DisplayOutput display;
    display.raster = QSize(1920, 1080);
    display.rate = clk::Rational{120, 2};
    display.pos = QPoint(-1920, 40);
    SurfaceOutput surface;
    surface.parameterisation = 1;
    surface.geometry = SurfaceGeometry{{192, 96, 3.9}, {SurfaceSection{QStringLiteral("s"), QStringLiteral("Left"), 10, 1},
                                                        SurfaceSection{QString::fromLatin1(kUnassignedRunId), QString(), 3, 2}}};
    surface.fold = SurfaceMapping{10, 2, 0, 8, 0, 0};
    NdiSenderOutput ndi;
    ndi.rate = clk::Rational{50, 1};
    AudioDeviceOutput audio;
    audio.backend = 2;

    const QList<PhysicalOutput *> outputs{&display, &surface, &ndi, &audio};
    for (PhysicalOutput *out : outputs) {
        out->outputId = QStringLiteral("id-%1").arg(int(out->kind()));
        out->label = QStringLiteral("Label");
        out->address = QStringLiteral("addr");
        out->latencyOffsetNs = -25000000;
        out->syncGroupId = QStringLiteral("side");
        const auto back = OutputFactory::fromJson(out->toJson());
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(out->sameAs(*back)) << int(out->kind());
    }

    DisplayOutput bare;
    EXPECT_EQ(bare.toJson().value(QStringLiteral("display")).toObject(),
              (QJsonObject{{QStringLiteral("posX"), 0}, {QStringLiteral("posY"), 0}}));
    DisplayOutput halved = display;
    halved.rate = clk::Rational{60, 1};
    EXPECT_FALSE(display.sameAs(halved)) << "rates compare as stored";
    EXPECT_EQ(surface.nativeRaster(), QSize(1920, 392));
    SurfaceOutput unfolded = surface;
    unfolded.fold.reset();
    EXPECT_FALSE(unfolded.nativeRaster().has_value());
}

TEST(OutputKindRegistry, KeepsFirstPlaceAndLastDescriptor)
{
    OutputKindRegistry kinds;
    kinds.registerKind(OutputKind::Surface, {QStringLiteral("first"), {}, {}, {}, {}});
    kinds.registerKind(OutputKind::Display, {QStringLiteral("Display"), {}, {}, {}, {}});
    const OutputKindDescriptor *surface = kinds.descriptor(OutputKind::Surface);
    kinds.registerKind(OutputKind::Surface, {QStringLiteral("second"), {}, {}, {}, {}});
    kinds.registerKind(OutputKind::NdiSender, {QStringLiteral("NDI"), {}, {}, {}, {}});
    EXPECT_EQ(kinds.kinds(), (QList<OutputKind>{OutputKind::Surface, OutputKind::Display, OutputKind::NdiSender}));
    EXPECT_EQ(kinds.descriptor(OutputKind::Surface), surface) << "a descriptor never moves";
    EXPECT_EQ(surface->name, QStringLiteral("second"));
    EXPECT_EQ(kinds.descriptor(OutputKind::AudioDevice), nullptr);
}

TEST(ProductionKey, BuildsAndSplitsOnTheLastHash)
{
    EXPECT_EQ(productionKey(QStringLiteral("cam"), QString()), "cam#house");
    EXPECT_EQ(productionKey(QString(), QStringLiteral("side")), "");
    struct Case
    {
        std::string key;
        QString canvas;
        QString group;
    };
    const Case cases[] = {
        {"a#b#c", QStringLiteral("a#b"), QStringLiteral("c")},
        {"abc", QStringLiteral("abc"), QStringLiteral("house")},
        {"abc#", QStringLiteral("abc"), QStringLiteral("house")},
        {"#side", QStringLiteral("#side"), QStringLiteral("house")},
        {productionKey(QStringLiteral("Ä1"), QStringLiteral("side")), QStringLiteral("Ä1"), QStringLiteral("side")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitProductionKey(c.key), std::pair(c.canvas, c.group)) << c.key;

    EXPECT_EQ(SyncGroup::fromJson({{QStringLiteral("id"), 3}}), SyncGroup{});
    EXPECT_EQ(SyncGroup::fromJson(SyncGroup::house().toJson()), SyncGroup::house());
}

} // namespace
