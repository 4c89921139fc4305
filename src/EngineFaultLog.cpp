#include "src/EngineFaultLog.h"

#include "engine/bridge/EngineFault.h"
#include "modules/core/logging/CoreLogging.h"

namespace {

QString kindWord(std::int32_t kind)
{
    switch (kind) {
    case engine::EngineFault::Device:
        return QStringLiteral("sink");
    case engine::EngineFault::Decode:
        return QStringLiteral("decode");
    case engine::EngineFault::StateChange:
        return QStringLiteral("state-change");
    default:
        return QStringLiteral("generic");
    }
}

} // namespace

QString engineFaultText(const QString &origin, const engine::EngineFault &fault)
{
    const QString component = fault.component.isEmpty() ? QStringLiteral("<none>") : fault.component;
    // One pass: a "%1" inside a message or an id must stay as it is.
    QString text = QStringLiteral("%1 %2 fault: %3 (component: %4)").arg(origin, kindWord(fault.kind), fault.message,
                                                                       component);
    // Only a sink moves audio somewhere else.
    if (fault.kind == engine::EngineFault::Device && !fault.recoveredOnto.isEmpty())
        text += QStringLiteral(" -> recovered onto: ") + fault.recoveredOnto;
    return text;
}

void logEngineFault(const QString &origin, const engine::EngineFault &fault)
{
    const QString text = engineFaultText(origin, fault);
    if (fault.warning)
        qCWarning(svlCoreError).noquote() << text;
    else
        qCCritical(svlCoreError).noquote() << text;
}
