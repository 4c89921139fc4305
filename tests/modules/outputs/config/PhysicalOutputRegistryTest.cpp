// The registry's in-memory rules: ids and addresses stay unique, presence is
// the hardware's to say, and every change is announced once.

#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/NdiSenderOutput.h"
#include "modules/outputs/models/OutputKindRegistry.h"
#include "modules/outputs/models/SurfaceOutput.h"

#include <QSet>
#include <QSignalSpy>

#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace {

AudioDeviceOutput output(const QString &id, const QString &address, const QString &label = QString())
{
    AudioDeviceOutput out;
    out.outputId = id;
    out.address = address;
    out.label = label;
    return out;
}

TEST(PhysicalOutputRegistry, UpsertKeepsIdsAndAddressesUnique)
{
    PhysicalOutputRegistry registry;
    QSignalSpy changed(&registry, &PhysicalOutputRegistry::outputsChanged);

    EXPECT_FALSE(registry.upsert(output(QString(), QStringLiteral("d#1"))));
    EXPECT_TRUE(registry.upsert(output(QStringLiteral("a"), QStringLiteral("d#1"))));
    EXPECT_TRUE(registry.upsert(output(QStringLiteral("b"), QString())));
    EXPECT_TRUE(registry.upsert(output(QStringLiteral("c"), QString())));
    EXPECT_FALSE(registry.upsert(output(QStringLiteral("b"), QStringLiteral("d#1"))));
    EXPECT_TRUE(registry.upsert(output(QStringLiteral("a"), QStringLiteral("d#1")))) << "its own address";
    EXPECT_EQ(changed.count(), 4);
    EXPECT_TRUE(registry.isDirty());

    // A replacement keeps its place and the held presence.
    registry.setPresent(QStringLiteral("a"), true);
    AudioDeviceOutput edited = output(QStringLiteral("a"), QStringLiteral("d#1"), QStringLiteral("Renamed"));
    edited.present = false;
    ASSERT_TRUE(registry.upsert(edited));
    ASSERT_EQ(registry.outputs().size(), 3);
    EXPECT_EQ(registry.outputs().at(0)->label, QStringLiteral("Renamed"));
    EXPECT_TRUE(registry.output(QStringLiteral("a"))->present);
    EXPECT_EQ(registry.output(QString()), nullptr);
    EXPECT_EQ(registry.output(QStringLiteral("zz")), nullptr);
}

TEST(PhysicalOutputRegistry, PresenceChangesAreAnnouncedPerOutput)
{
    PhysicalOutputRegistry registry;
    ASSERT_TRUE(registry.upsert(output(QStringLiteral("a"), QStringLiteral("d#1"))));
    ASSERT_TRUE(registry.upsert(output(QStringLiteral("b"), QStringLiteral("d#2"))));
    ASSERT_TRUE(registry.upsert(output(QStringLiteral("c"), QStringLiteral("e#1"))));
    QSignalSpy changed(&registry, &PhysicalOutputRegistry::outputsChanged);

    const auto onD = [](const PhysicalOutput &o) { return o.address.startsWith(QLatin1String("d#")); };
    const auto yes = [](const PhysicalOutput &) { return true; };
    registry.setPresentFor(onD, yes);
    EXPECT_EQ(changed.count(), 2);
    registry.setPresentFor(onD, yes);
    EXPECT_EQ(changed.count(), 2) << "nothing changed";
    registry.setPresent(QStringLiteral("nobody"), true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(registry.output(QStringLiteral("c"))->present);

    QSignalSpy claims(&registry, &PhysicalOutputRegistry::claimsChanged);
    QSignalSpy leads(&registry, &PhysicalOutputRegistry::syncGroupLeadsChanged);
    registry.notifyClaimsChanged();
    EXPECT_EQ(claims.count(), 1);
    EXPECT_EQ(leads.count(), 1);
}

// A registry whose probes are counted and answer from a table the test
// fills: the outputs named in `driven` have an enabled leg.
struct Probed
{
    Probed()
    {
        registry.setEnabledClaimProbe([this](const QString &id) {
            ++claimCalls;
            return driven.contains(id) ? QStringList{QStringLiteral("Canvas")} : QStringList();
        });
        registry.setAddressedProbe([this](PhysicalOutput &out) {
            ++addressedCalls;
            out.present = out.address.startsWith(QLatin1String("seen"));
        });
    }

    QString add(const PhysicalOutput &out)
    {
        EXPECT_TRUE(registry.upsert(out));
        return out.outputId;
    }

    PhysicalOutputRegistry registry;
    QSet<QString> driven;
    int claimCalls = 0;
    int addressedCalls = 0;
};

TEST(PhysicalOutputRegistry, LeadsComeFromDrivenOutputsOfTheGroup)
{
    struct Case
    {
        const char *name;
        std::int64_t first;
        std::int64_t second;
        std::int64_t lead;
        std::int64_t span;
    };
    const Case cases[] = {
        {"both ahead", 20'000'000, 5'000'000, 20'000'000, 20'000'000},
        {"one behind", -10'000'000, 5'000'000, 5'000'000, 15'000'000},
        {"both behind", -10'000'000, -4'000'000, 0, 10'000'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Probed probed;
        AudioDeviceOutput a = output(QStringLiteral("a"), QString());
        a.latencyOffsetNs = c.first;
        AudioDeviceOutput b = output(QStringLiteral("b"), QString());
        b.latencyOffsetNs = c.second;
        AudioDeviceOutput idle = output(QStringLiteral("idle"), QString());
        idle.latencyOffsetNs = 900'000'000;
        probed.add(a);
        probed.add(b);
        probed.add(idle);
        probed.driven = {QStringLiteral("a"), QStringLiteral("b")};
        EXPECT_EQ(probed.registry.syncGroupLeadNs(QStringLiteral("house")), c.lead);
        EXPECT_EQ(probed.registry.syncGroupTrimSpanNs(QStringLiteral("house")), c.span);
        EXPECT_EQ(probed.registry.leadForOutputNs(QStringLiteral("idle")), c.lead);
        EXPECT_EQ(probed.registry.leadForOutputNs(QStringLiteral("nobody")), 0);
        EXPECT_EQ(probed.registry.syncGroupLeadNs(QString()), 0);
    }
    PhysicalOutputRegistry unprobed;
    AudioDeviceOutput a = output(QStringLiteral("a"), QString());
    a.latencyOffsetNs = 20'000'000;
    ASSERT_TRUE(unprobed.upsert(a));
    EXPECT_EQ(unprobed.syncGroupLeadNs(QStringLiteral("house")), 0) << "without a probe nothing is driven";
}

TEST(PhysicalOutputRegistry, EditsGoThroughUpsertAndUnchangedEditsEmitNothing)
{
    Probed probed;
    PhysicalOutputRegistry &registry = probed.registry;
    probed.add(output(QStringLiteral("a"), QStringLiteral("dev#1"), QStringLiteral("Speakers")));
    NdiSenderOutput ndi;
    ndi.outputId = QStringLiteral("n");
    probed.add(ndi);
    probed.driven = {QStringLiteral("a")};
    QSignalSpy changed(&registry, &PhysicalOutputRegistry::outputsChanged);
    QSignalSpy leads(&registry, &PhysicalOutputRegistry::syncGroupLeadsChanged);

    struct Case
    {
        const char *name;
        std::function<bool()> edit;
        bool result;
        int outputsChanged;
        int leadsChanged;
    };
    const QString a = QStringLiteral("a");
    const Case cases[] = {
        {"blank label", [&] { return registry.setLabel(a, QStringLiteral("  ")); }, false, 0, 0},
        {"same label", [&] { return registry.setLabel(a, QStringLiteral(" Speakers ")); }, true, 0, 0},
        {"new label on a driven output", [&] { return registry.setLabel(a, QStringLiteral("Main")); }, true, 1, 0},
        {"latency", [&] { return registry.setLatencyOffsetNs(a, 5'000'000); }, true, 1, 1},
        {"same latency", [&] { return registry.setLatencyOffsetNs(a, 5'000'000); }, true, 0, 0},
        {"unknown group", [&] { return registry.setSyncGroupId(a, QStringLiteral("side")); }, false, 0, 0},
        {"same group", [&] { return registry.setSyncGroupId(a, QStringLiteral("house")); }, true, 0, 0},
        {"screen address of an audio device", [&] { return registry.setScreenAddress(a, QStringLiteral("qt:1")); },
         false, 0, 0},
        {"screen address of an NDI sender",
         [&] { return registry.setScreenAddress(QStringLiteral("n"), QStringLiteral("qt:1")); }, false, 0, 0},
        {"hardware facts of no display",
         [&] { return registry.setDisplayHardwareFacts(a, QSize(1, 1), QPoint()); }, false, 0, 0},
        {"windowed audio device", [&] { return registry.setWindowed(a, true); }, false, 0, 0},
        {"unknown output", [&] { return registry.setLabel(QStringLiteral("zz"), QStringLiteral("x")); }, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        leads.clear();
        EXPECT_EQ(c.edit(), c.result);
        EXPECT_EQ(changed.count(), c.outputsChanged);
        EXPECT_EQ(leads.count(), c.leadsChanged);
    }
    EXPECT_EQ(registry.output(a)->label, QStringLiteral("Main"));
    EXPECT_TRUE(registry.setLatencyOffsetNs(a, std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(registry.output(a)->latencyOffsetNs, kMaxLatencyOffsetNs) << "the stored bound holds for edits";

    const QString side = registry.createSyncGroup(QStringLiteral(" Side "));
    ASSERT_FALSE(side.isEmpty());
    EXPECT_TRUE(registry.createSyncGroup(QStringLiteral(" ")).isEmpty());
    EXPECT_FALSE(registry.upsertSyncGroup(SyncGroup{}));
    EXPECT_EQ(registry.syncGroupRows().last().toMap().value(QStringLiteral("name")), QStringLiteral("Side"));
    leads.clear();
    EXPECT_TRUE(registry.setSyncGroupId(a, side));
    EXPECT_EQ(leads.count(), 1);
}

TEST(PhysicalOutputRegistry, AddressesAreCheckedAndProbedOnlyWhenTheyChange)
{
    Probed probed;
    PhysicalOutputRegistry &registry = probed.registry;
    probed.add(output(QStringLiteral("a"), QStringLiteral("seen#1")));
    EXPECT_EQ(probed.addressedCalls, 1);
    EXPECT_TRUE(registry.output(QStringLiteral("a"))->present);

    // Keeping the address keeps the stored presence, whatever the copy says.
    AudioDeviceOutput again = output(QStringLiteral("a"), QStringLiteral("seen#1"), QStringLiteral("L"));
    again.present = false;
    EXPECT_TRUE(registry.upsert(again));
    EXPECT_EQ(probed.addressedCalls, 1);
    EXPECT_TRUE(registry.output(QStringLiteral("a"))->present);

    EXPECT_TRUE(registry.upsert(output(QStringLiteral("a"), QStringLiteral("gone#1"))));
    EXPECT_EQ(probed.addressedCalls, 2);
    EXPECT_FALSE(registry.output(QStringLiteral("a"))->present);
}

TEST(PhysicalOutputRegistry, DisplaysForScreensAndWindows)
{
    Probed probed;
    PhysicalOutputRegistry &registry = probed.registry;
    SurfaceOutput led;
    led.outputId = QStringLiteral("led");
    led.address = QStringLiteral("qt:LED");
    probed.add(led);

    const QString made = registry.createDisplayForScreen(QStringLiteral("qt:A"), QStringLiteral("  "));
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(registry.output(made)->label, QStringLiteral("New display"));
    EXPECT_EQ(registry.output(made)->address, QStringLiteral("qt:A"));
    EXPECT_EQ(registry.createDisplayForScreen(QStringLiteral("qt:A"), QStringLiteral("Other")), made);
    EXPECT_TRUE(registry.createDisplayForScreen(QString(), QStringLiteral("x")).isEmpty());

    // The screen is the LED surface's: the display made on the way is removed.
    QSignalSpy changed(&registry, &PhysicalOutputRegistry::outputsChanged);
    EXPECT_TRUE(registry.createDisplayForScreen(QStringLiteral("qt:LED"), QStringLiteral("x")).isEmpty());
    EXPECT_EQ(registry.outputs().size(), 2);
    EXPECT_EQ(changed.count(), 2) << "made, then removed";

    QSignalSpy windowed(&registry, &PhysicalOutputRegistry::windowedChanged);
    EXPECT_TRUE(registry.setWindowed(made, true));
    EXPECT_FALSE(registry.setWindowed(made, true));
    EXPECT_FALSE(registry.setWindowed(QStringLiteral("led"), true));
    EXPECT_EQ(windowed.count(), 1);
    EXPECT_TRUE(registry.windowed(made));
    EXPECT_TRUE(registry.setDisplayHardwareFacts(made, QSize(1920, 1080), QPoint(10, 0)));
    EXPECT_EQ(registry.outputRows().at(1).toMap().value(QStringLiteral("rasterWidth")), 1920);
    EXPECT_TRUE(registry.remove(made));
    EXPECT_FALSE(registry.windowed(made));
    EXPECT_FALSE(registry.remove(made));
}

TEST(PhysicalOutputRegistry, KindTextsComeFromTheDescriptors)
{
    PhysicalOutputRegistry registry;
    ASSERT_TRUE(registry.upsert(output(QStringLiteral("a"), QStringLiteral("dev#2"))));
    EXPECT_EQ(registry.kindName(3), QString());
    EXPECT_EQ(registry.presenceText(QStringLiteral("a")), QString());
    EXPECT_TRUE(registry.healthOn(QStringLiteral("a")).isEmpty());

    OutputKindRegistry kinds;
    kinds.registerKind(OutputKind::AudioDevice,
                       {QStringLiteral("Audio device"), QStringLiteral("Available"), QStringLiteral("Not available"),
                        [](const PhysicalOutput &out) { return QStringLiteral("at ") + out.address; },
                        [](const QString &id) { return QVariantMap{{QStringLiteral("id"), id}}; }});
    QSignalSpy changed(&registry, &PhysicalOutputRegistry::outputsChanged);
    registry.setKinds(&kinds);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(registry.kindName(3), QStringLiteral("Audio device"));
    EXPECT_EQ(registry.kindName(0), QString());
    EXPECT_EQ(registry.presenceText(QStringLiteral("a")), QStringLiteral("Not available"));
    registry.setPresent(QStringLiteral("a"), true);
    EXPECT_EQ(registry.presenceText(QStringLiteral("a")), QStringLiteral("Available"));
    EXPECT_EQ(registry.addressDescription(QStringLiteral("a")), QStringLiteral("at dev#2"));
    EXPECT_EQ(registry.healthOn(QStringLiteral("a")).value(QStringLiteral("id")), QStringLiteral("a"));
    EXPECT_EQ(registry.connectionsOn(QStringLiteral("a")), QStringList());
    registry.setEnabledClaimProbe([](const QString &) { return QStringList{QStringLiteral("Bus")}; });
    EXPECT_EQ(registry.connectionsOn(QStringLiteral("a")), QStringList{QStringLiteral("Bus")})
        << "the enabled claims stand in for a connection probe";
}

} // namespace
