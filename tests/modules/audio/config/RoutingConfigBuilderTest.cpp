// The routing the engine opens, built from the buses and the devices present,
// and the engine's check of it as the caller sees it in the log.

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/config/RoutingConfigBuilder.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "tests/modules/audio/AudioTestSupport.h"
#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace audio_test;
using persistence_test::MessageCapture;

struct BusSpec
{
    QString name;
    bool pfl = false;
    QList<Leg> legs = {};
};

Leg on(const char *output, bool enabled = true)
{
    return Leg{QString::fromLatin1(output), enabled, 0};
}

struct RoutingCase
{
    const char *name;
    QList<BusSpec> buses;
    QList<engine::AudioDeviceInfo> present;
    // id|channels|pairs|virtual|rate, pairs as index:[bus names]
    QStringList devices;
    // With bus ids replaced by the bus names.
    QStringList warnings;
    QStringList invalid;
};

const QString kUnresolved = QStringLiteral(
    "Bus \"%1\" (\"%1\") declares an output leg that resolves to no usable audio device - leaving it unrouted "
    "rather than falling back to the system default");

QString unresolved(const QString &bus)
{
    return kUnresolved.arg(bus);
}

QString invalid(const QString &message)
{
    return QStringLiteral("Audio routing (startup) is invalid: ") + message;
}

TEST(RoutingConfigBuilder, BuildsAndChecksTheRoutingFromBusesAndPresentDevices)
{
    const RoutingCase cases[] = {
        {"no bus", {}, {{QStringLiteral("alsa:x"), QStringLiteral("X"), 2}}, {QStringLiteral("alsa:x|2|||0")}, {},
         {invalid(QStringLiteral("at least one bus is required"))}},
        {"bus without legs plays on the system default", {{QStringLiteral("Main")}}, {},
         {QStringLiteral("|2|0:[Main]||0")}, {}, {}},
        {"pfl bus without legs is unrouted", {{QStringLiteral("Pfl"), true}}, {}, {}, {}, {}},
        {"a disabled leg counts as none",
         {{QStringLiteral("Main"), false, {on("dev", false)}}, {QStringLiteral("Pfl"), true, {on("dev", false)}}},
         {}, {QStringLiteral("|2|0:[Main]||0")}, {}, {}},
        {"missing output and unparsable address leave the bus unrouted",
         {{QStringLiteral("Gone"), false, {on("nowhere")}}, {QStringLiteral("Bad"), false, {on("pair0")}},
          {QStringLiteral("Blank"), true, {on("blank")}}},
         {}, {}, {unresolved(QStringLiteral("Gone")), unresolved(QStringLiteral("Bad")), unresolved(QStringLiteral("Blank"))},
         {}},
        {"a usable leg beside a broken one", {{QStringLiteral("Main"), false, {on("nowhere"), on("dev")}}}, {},
         {QStringLiteral("alsa:a|2|0:[Main]||0")}, {}, {}},
        {"pair 3 needs six channels", {{QStringLiteral("Main"), false, {on("dev3")}}}, {},
         {QStringLiteral("alsa:a|6|2:[Main]||0")}, {}, {}},
        {"two buses share a pair", {{QStringLiteral("A"), false, {on("dev")}}, {QStringLiteral("B"), false, {on("dev")}}},
         {}, {QStringLiteral("alsa:a|2|0:[A,B]||0")}, {}, {}},
        {"one bus on two pairs of a device", {{QStringLiteral("A"), false, {on("dev"), on("dev2")}}}, {},
         {QStringLiteral("alsa:a|4|0:[A] 1:[A]||0")}, {},
         {invalid(QStringLiteral("device alsa:a: bus 'A' assigned more than once"))}},
        {"present devices no bus uses", {{QStringLiteral("Pfl"), true}},
         {{QStringLiteral("jack:seven"), QStringLiteral("7"), 7},
          {QStringLiteral("jack:one"), QStringLiteral("1"), 1},
          {QStringLiteral("jack:none"), QStringLiteral("0"), 0},
          {QString(), QStringLiteral("default"), 8}},
         {QStringLiteral("jack:none|2|||0"), QStringLiteral("jack:one|2|||0"), QStringLiteral("jack:seven|6|||0")}, {},
         {}},
        {"an NDI sender is a virtual endpoint", {{QStringLiteral("Main"), false, {on("ndi")}}}, {},
         {QStringLiteral("ndi|2|0:[Main]|virtual|48000")}, {}, {}},
        {"a used device keeps what its pairs need, present or not",
         {{QStringLiteral("Main"), false, {on("dev")}}, {QStringLiteral("Far"), false, {on("far")}}},
         {{QStringLiteral("alsa:a"), QStringLiteral("A"), 8}},
         {QStringLiteral("alsa:a|2|0:[Main]||0"), QStringLiteral("coreaudio:far|2|0:[Far]||0")}, {}, {}},
        {"sorted by id whatever the order",
         {{QStringLiteral("Far"), false, {on("far")}}, {QStringLiteral("Main"), false, {on("dev")}}},
         {{QStringLiteral("Z:last"), QStringLiteral("Z"), 2}, {QStringLiteral("B:first"), QStringLiteral("B"), 2}},
         {QStringLiteral("B:first|2|||0"), QStringLiteral("Z:last|2|||0"), QStringLiteral("alsa:a|2|0:[Main]||0"),
          QStringLiteral("coreaudio:far|2|0:[Far]||0")},
         {}, {}},
    };

    for (const RoutingCase &c : cases) {
        SCOPED_TRACE(c.name);
        PhysicalOutputRegistry registry;
        ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("dev"), QStringLiteral("alsa:a#1"))));
        ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("dev2"), QStringLiteral("alsa:a#2"))));
        ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("dev3"), QStringLiteral("alsa:a#3"))));
        ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("far"), QStringLiteral("coreaudio:far#1"))));
        ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("pair0"), QStringLiteral("alsa:a#0"))));
        ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("blank"), QString())));
        ASSERT_TRUE(registry.upsert(ndiOutput(QStringLiteral("ndi"))));
        AudioConfigManager config;
        config.setOutputs(&registry);
        QHash<QString, QString> names;
        for (const BusSpec &spec : c.buses) {
            AudioBusData *bus = config.createBus(spec.name, QString());
            bus->setPfl(spec.pfl);
            bus->setLegs(spec.legs);
            names.insert(bus->id(), spec.name);
        }
        const auto named = [&names](QString text) {
            for (auto it = names.cbegin(); it != names.cend(); ++it)
                text.replace(it.key(), it.value());
            return text;
        };

        MessageCapture messages;
        const engine::RoutingConfig routing = audio::buildRoutingConfig(config, c.present);
        const engine::ValidationResult result = audio::validateRoutingConfig(routing, QStringLiteral("startup"));

        ASSERT_EQ(routing.buses.size(), c.buses.size());
        for (qsizetype i = 0; i < c.buses.size(); ++i)
            EXPECT_EQ(names.value(routing.buses.at(i).id), c.buses.at(i).name);
        QStringList devices;
        for (const engine::OutputDeviceConfig &device : routing.devices) {
            QStringList pairs;
            for (auto it = device.pairBuses.cbegin(); it != device.pairBuses.cend(); ++it)
                pairs << QStringLiteral("%1:[%2]").arg(it.key()).arg(named(it.value().join(QLatin1Char(','))));
            EXPECT_TRUE(device.fallbackDeviceId.isEmpty());
            devices << QStringLiteral("%1|%2|%3|%4|%5")
                           .arg(device.id)
                           .arg(device.channelCount)
                           .arg(pairs.join(QLatin1Char(' ')), device.virtualEndpoint ? QStringLiteral("virtual")
                                                                                     : QString())
                           .arg(device.sampleRate);
        }
        EXPECT_EQ(devices, c.devices);

        QStringList warnings;
        for (const QString &text : messages.texts(QtWarningMsg, QStringLiteral("svl.audio.config")))
            warnings << named(text);
        QStringList expected = c.warnings;
        for (const QString &message : c.invalid)
            expected << message;
        EXPECT_EQ(warnings, expected);
        EXPECT_EQ(result.ok, c.invalid.isEmpty());
        EXPECT_EQ(result.messages.size(), c.invalid.size());
    }
}

} // namespace
