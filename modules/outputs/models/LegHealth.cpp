#include "modules/outputs/models/LegHealth.h"

LegHealth LegHealth::undriven()
{
    return LegHealth{};
}

LegHealth LegHealth::unmeasured()
{
    LegHealth health;
    health.driven = true;
    health.jitterMs = -1.0;
    health.lockStateName = QStringLiteral("Unmeasured");
    return health;
}

QVariantMap LegHealth::toVariantMap() const
{
    return {
        {QStringLiteral("driven"), driven},
        {QStringLiteral("ticks"), QVariant::fromValue<quint64>(ticks)},
        {QStringLiteral("repeats"), QVariant::fromValue<quint64>(repeats)},
        {QStringLiteral("drops"), QVariant::fromValue<quint64>(drops)},
        {QStringLiteral("jitterMs"), jitterMs},
        {QStringLiteral("lockStateName"), lockStateName},
        {QStringLiteral("leadMs"), leadMs},
        {QStringLiteral("selectMs"), selectMs},
        {QStringLiteral("ringFrames"), int(ringFrames)},
        {QStringLiteral("ringBytes"), QVariant::fromValue<quint64>(ringBytes)},
        {QStringLiteral("trimShortfallMs"), trimShortfallMs},
        {QStringLiteral("driftPpm"), driftPpm},
        {QStringLiteral("clockSource"), clockSource},
        {QStringLiteral("ringError"), ringError},
    };
}

LegHealth LegHealth::fromVariantMap(const QVariantMap &map)
{
    LegHealth health;
    health.driven = map.value(QStringLiteral("driven")).toBool();
    health.ticks = map.value(QStringLiteral("ticks")).toULongLong();
    health.repeats = map.value(QStringLiteral("repeats")).toULongLong();
    health.drops = map.value(QStringLiteral("drops")).toULongLong();
    health.jitterMs = map.value(QStringLiteral("jitterMs")).toDouble();
    health.lockStateName = map.value(QStringLiteral("lockStateName"), QStringLiteral("Off")).toString();
    health.leadMs = map.value(QStringLiteral("leadMs")).toDouble();
    health.selectMs = map.value(QStringLiteral("selectMs")).toDouble();
    health.ringFrames = map.value(QStringLiteral("ringFrames")).toInt();
    health.ringBytes = map.value(QStringLiteral("ringBytes")).toULongLong();
    health.trimShortfallMs = map.value(QStringLiteral("trimShortfallMs")).toDouble();
    health.driftPpm = map.value(QStringLiteral("driftPpm")).toDouble();
    health.clockSource = map.value(QStringLiteral("clockSource")).toBool();
    health.ringError = map.value(QStringLiteral("ringError")).toString();
    return health;
}
