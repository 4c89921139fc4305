#include "modules/video/runtime/RemovalDiagnostics.h"

#include "engine/gpu/NativeAdapters.h"

#include <QtGlobal>

int RemovalDiagnostics::flags() const
{
    if (!requested)
        return 0;
    return RequestedBit | (enabled ? EnabledBit : 0);
}

RemovalDiagnostics requestRemovalDiagnostics(const QStringList &arguments, bool settingOn,
                                             const std::function<bool()> &enabler)
{
    const bool requested = settingOn || arguments.contains(QStringLiteral("--gpu-diagnostics"), Qt::CaseSensitive)
                           || qgetenv("HVX_GPU_DRED") == "1";
    if (!requested)
        return {};
    return {true, enabler ? enabler() : false};
}

RemovalDiagnostics requestRemovalDiagnostics(const QStringList &arguments, bool settingOn)
{
    return requestRemovalDiagnostics(arguments, settingOn, [] { return gpu::enableRemovalDiagnostics(); });
}
