// One audio bus: its address vocabulary, which changes announce a save, its
// JSON form, its legs and where they lead.

#include "modules/audio/models/AudioBusData.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "tests/modules/audio/AudioTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace audio_test;

TEST(AudioBusDataAddress, ParsesThePairAfterTheLastHash)
{
    const struct
    {
        const char *address;
        std::optional<std::pair<QString, int>> parsed;
    } cases[] = {
        {"dev#2", std::pair{QStringLiteral("dev"), 2}},
        {"a#b#3", std::pair{QStringLiteral("a#b"), 3}},
        {"alsa:hw:CARD=x,DEV=0#2147483647", std::pair{QStringLiteral("alsa:hw:CARD=x,DEV=0"), 2147483647}},
        {"#2", std::nullopt},
        {"dev#0", std::nullopt},
        {"dev#-1", std::nullopt},
        {"dev#x", std::nullopt},
        {"dev", std::nullopt},
        {"dev#", std::nullopt},
        {"dev# 2", std::nullopt},
        {"dev#99999999999", std::nullopt},
        {"dev#99999999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<AudioDeviceTarget> target = AudioBusData::parseDeviceAddress(QString::fromUtf8(c.address));
        ASSERT_EQ(target.has_value(), c.parsed.has_value());
        if (!target)
            continue;
        EXPECT_EQ(target->deviceId, c.parsed->first);
        EXPECT_EQ(target->channelPair, c.parsed->second);
        EXPECT_TRUE(target->outputId.isEmpty());
        EXPECT_EQ(target->backend, 0);
        EXPECT_FALSE(target->virtualEndpoint);
    }
    EXPECT_EQ(AudioBusData::deviceAddress(QStringLiteral("dev"), 12), QStringLiteral("dev#12"));
}

TEST(AudioBusDataSignals, OnlyStoredSettingsAnnounceASave)
{
    const struct
    {
        const char *name;
        float from;
        std::function<void(AudioBusData &)> change;
        QStringList emitted;
    } cases[] = {
        {"volume 0 to 0", 0.0f, [](AudioBusData &b) { b.setMasterVolume(0.0f); }, {}},
        {"volume 1 to 1.000001", 1.0f, [](AudioBusData &b) { b.setMasterVolume(1.000001f); }, {}},
        {"volume 1 to 1.5", 1.0f, [](AudioBusData &b) { b.setMasterVolume(1.5f); },
         {QStringLiteral("masterVolumeChanged"), QStringLiteral("configChanged")}},
        {"volume 0 to a tiny gain", 0.0f, [](AudioBusData &b) { b.setMasterVolume(1e-7f); },
         {QStringLiteral("masterVolumeChanged"), QStringLiteral("configChanged")}},
        {"number", 0.0f, [](AudioBusData &b) { b.setNumber(4); }, {QStringLiteral("numberChanged")}},
        {"mute", 0.0f, [](AudioBusData &b) { b.setMuted(true); }, {QStringLiteral("mutedChanged")}},
        {"same name", 0.0f, [](AudioBusData &b) { b.setName(QStringLiteral("Main")); }, {}},
        {"pfl", 0.0f, [](AudioBusData &b) { b.setPfl(true); },
         {QStringLiteral("pflChanged"), QStringLiteral("configChanged")}},
        {"equaliser text", 0.0f, [](AudioBusData &b) { b.setEqConfig(QStringLiteral("1,,3")); },
         {QStringLiteral("eqConfigChanged"), QStringLiteral("configChanged")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AudioBusData bus;
        bus.setName(QStringLiteral("Main"));
        bus.setMasterVolume(c.from);
        QStringList log;
        recordSignals(&bus, &log);
        c.change(bus);
        EXPECT_EQ(log, c.emitted);
    }
}

TEST(AudioBusDataJson, ReadsDefaultsAndWritesTheNumberOnlyOnceGiven)
{
    std::unique_ptr<AudioBusData> none(AudioBusData::fromJson({{QStringLiteral("name"), QStringLiteral("x")}}, nullptr));
    EXPECT_EQ(none, nullptr);
    std::unique_ptr<AudioBusData> emptyId(AudioBusData::fromJson({{QStringLiteral("id"), 7}}, nullptr));
    EXPECT_EQ(emptyId, nullptr);

    std::unique_ptr<AudioBusData> bare(AudioBusData::fromJson({{QStringLiteral("id"), QStringLiteral("b")}}, nullptr));
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->eqEnabled());
    EXPECT_EQ(bare->masterVolume(), 0.0f);
    EXPECT_EQ(bare->number(), 0);
    EXPECT_TRUE(bare->legs().isEmpty());
    EXPECT_FALSE(bare->toJson().contains(QStringLiteral("number")));

    const QJsonObject full{
        {QStringLiteral("id"), QStringLiteral("b")},
        {QStringLiteral("name"), QStringLiteral("Booth")},
        {QStringLiteral("number"), 3},
        {QStringLiteral("eqEnabled"), false},
        {QStringLiteral("eqConfig"), QStringLiteral("1,2")},
        {QStringLiteral("masterVolume"), -6.5},
        {QStringLiteral("monoSumming"), true},
        {QStringLiteral("pfl"), true},
        {QStringLiteral("legs"),
         QJsonArray{Leg{QStringLiteral("A"), false, 0}.toJson(), QStringLiteral("not an object")}},
    };
    std::unique_ptr<AudioBusData> bus(AudioBusData::fromJson(full, nullptr));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->legs(), (QList<Leg>{{QStringLiteral("A"), false, 0}, {QString(), true, 0}}));
    QJsonObject expected = full;
    expected.insert(QStringLiteral("legs"),
                    QJsonArray{Leg{QStringLiteral("A"), false, 0}.toJson(), Leg{}.toJson()});
    EXPECT_EQ(bus->toJson(), expected);
    EXPECT_EQ(bus->toJson().keys().size(), 9);
}

TEST(AudioBusDataLegs, AddAndRetarget)
{
    const Leg a{QStringLiteral("A"), true, 0};
    const Leg aOff{QStringLiteral("A"), false, 0};
    const Leg b{QStringLiteral("B"), true, 0};
    const Leg bOff{QStringLiteral("B"), false, 0};
    const Leg c{QStringLiteral("C"), true, 2};
    const struct
    {
        const char *name;
        QList<Leg> before;
        std::function<bool(AudioBusData &)> edit;
        bool result;
        QList<Leg> after;
    } cases[] = {
        {"add beside a disabled leg of that output", {aOff},
         [](AudioBusData &bus) { return bus.addOutputLeg(QStringLiteral("A")); }, false, {aOff}},
        {"add an empty id", {}, [](AudioBusData &bus) { return bus.addOutputLeg(QString()); }, false, {}},
        {"add", {aOff}, [](AudioBusData &bus) { return bus.addOutputLeg(QStringLiteral("B")); }, true, {aOff, b}},
        {"retarget nothing while all are disabled", {aOff, bOff},
         [](AudioBusData &bus) { return bus.retargetSingleLeg(QString()); }, false, {aOff, bOff}},
        {"retarget nothing removes the first enabled leg", {aOff, b, c},
         [](AudioBusData &bus) { return bus.retargetSingleLeg(QString()); }, true, {aOff, c}},
        {"retarget with only disabled legs goes in front", {aOff},
         [](AudioBusData &bus) { return bus.retargetSingleLeg(QStringLiteral("B")); }, true, {b, aOff}},
        {"retarget onto a disabled leg's output", {aOff},
         [](AudioBusData &bus) { return bus.retargetSingleLeg(QStringLiteral("A")); }, false, {aOff}},
        {"retarget moves the enabled leg, keeping its fit", {aOff, c},
         [](AudioBusData &bus) { return bus.retargetSingleLeg(QStringLiteral("B")); }, true,
         {aOff, {QStringLiteral("B"), true, 2}}},
        {"retarget onto the same output", {a},
         [](AudioBusData &bus) { return bus.retargetSingleLeg(QStringLiteral("A")); }, false, {a}},
        {"enable an enabled leg", {a},
         [](AudioBusData &bus) { return bus.setLegEnabled(QStringLiteral("A"), true); }, false, {a}},
        {"disable", {a}, [](AudioBusData &bus) { return bus.setLegEnabled(QStringLiteral("A"), false); }, true,
         {aOff}},
        {"remove the first of that output", {a, b},
         [](AudioBusData &bus) { return bus.removeOutputLeg(QStringLiteral("A")); }, true, {b}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        AudioBusData bus;
        bus.setLegs(tc.before);
        QStringList log;
        recordSignals(&bus, &log);
        EXPECT_EQ(tc.edit(bus), tc.result);
        EXPECT_EQ(bus.legs(), tc.after);
        const QStringList announced = {QStringLiteral("legsChanged"), QStringLiteral("configChanged")};
        EXPECT_EQ(log, tc.result ? announced : QStringList());
    }
}

TEST(AudioBusDataLegs, TargetsAndRowsFollowTheOutputs)
{
    PhysicalOutputRegistry registry;
    ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("speakers"), QStringLiteral("alsa:dev#2"), 5)));
    ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("unaddressed"), QString())));
    ASSERT_TRUE(registry.upsert(ndiOutput(QStringLiteral("ndi"))));
    registry.setPresent(QStringLiteral("speakers"), true);

    AudioBusData bus;
    EXPECT_TRUE(bus.deviceTargets().isEmpty()) << "no output source";
    bus.setOutputSource(&registry);
    bus.setLegs({{QStringLiteral("speakers"), false, 0}});
    EXPECT_TRUE(bus.deviceTargets().isEmpty());
    EXPECT_FALSE(bus.hasDeviceLeg());

    bus.setLegs({{QStringLiteral("speakers"), true, 0},
                 {QStringLiteral("gone"), true, 0},
                 {QStringLiteral("unaddressed"), true, 0},
                 {QStringLiteral("ndi"), true, 0}});
    EXPECT_TRUE(bus.hasDeviceLeg());
    EXPECT_EQ(bus.deviceTargets(),
              (QList<AudioDeviceTarget>{
                  {QStringLiteral("speakers"), QStringLiteral("alsa:dev"), 2, 5, false},
                  {QStringLiteral("ndi"), QStringLiteral("ndi"), 1, 0, true},
              }));

    bus.setLegs({{QStringLiteral("speakers"), false, 0}, {QStringLiteral("gone"), true, 0}});
    const QVariantList rows = bus.legsVariant();
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap speakers = rows.at(0).toMap();
    EXPECT_EQ(speakers.value(QStringLiteral("label")).toString(), QStringLiteral("speakers label"));
    EXPECT_EQ(speakers.value(QStringLiteral("kind")).toInt(), 3);
    EXPECT_TRUE(speakers.value(QStringLiteral("present")).toBool());
    EXPECT_FALSE(speakers.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(speakers.value(QStringLiteral("deviceId")).toString(), QStringLiteral("alsa:dev"));
    EXPECT_EQ(speakers.value(QStringLiteral("channelPair")).toInt(), 2);
    const QVariantMap gone = rows.at(1).toMap();
    EXPECT_EQ(gone.value(QStringLiteral("kind")).toInt(), 3);
    EXPECT_FALSE(gone.value(QStringLiteral("present")).toBool());
    EXPECT_EQ(gone.value(QStringLiteral("label")).toString(), QString());
    EXPECT_EQ(gone.value(QStringLiteral("channelPair")).toInt(), 0);
}

} // namespace
