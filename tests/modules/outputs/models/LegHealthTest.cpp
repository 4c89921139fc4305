// Leg health as it travels to the user interface and back.
#include "modules/outputs/models/LegHealth.h"

#include <gtest/gtest.h>

namespace {

TEST(LegHealthTest, TheMapFormReadsBackAndMissingKeysReadAsUndriven)
{
    EXPECT_EQ(LegHealth::fromVariantMap({}), LegHealth::undriven());
    EXPECT_EQ(LegHealth::undriven().lockStateName, QStringLiteral("Off"));

    const QVariantMap unmeasured = LegHealth::unmeasured().toVariantMap();
    EXPECT_EQ(unmeasured.size(), 14);
    EXPECT_TRUE(unmeasured.value(QStringLiteral("driven")).toBool());
    EXPECT_EQ(unmeasured.value(QStringLiteral("jitterMs")).toDouble(), -1.0);
    EXPECT_EQ(unmeasured.value(QStringLiteral("lockStateName")).toString(), QStringLiteral("Unmeasured"));

    LegHealth health = LegHealth::unmeasured();
    health.ticks = 1ULL << 40;
    health.drops = 3;
    health.driftPpm = -12.5;
    health.ringFrames = 4;
    health.clockSource = true;
    health.ringError = QStringLiteral("ring stalled");
    QVariantMap map = health.toVariantMap();
    map.insert(QStringLiteral("producerOwn"), 7);
    EXPECT_EQ(LegHealth::fromVariantMap(map), health) << "a producer's own keys are ignored";
}

} // namespace
