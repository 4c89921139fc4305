// The JSON form and comparison of the output kinds the audio buses read.

#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/outputs/models/Leg.h"
#include "modules/outputs/models/NdiSenderOutput.h"

#include <QJsonObject>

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

} // namespace
