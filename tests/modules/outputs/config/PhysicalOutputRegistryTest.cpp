// The registry's in-memory rules: ids and addresses stay unique, presence is
// the hardware's to say, and every change is announced once.

#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/AudioDeviceOutput.h"

#include <QSignalSpy>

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
    EXPECT_EQ(changed.count(), 3);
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

} // namespace
