#pragma once

#include <QStringList>

#include <functional>

// Whether device-removal diagnostics were asked for (setting, command line
// or environment) and whether the platform could switch them on.
struct RemovalDiagnostics
{
    static constexpr int RequestedBit = 0x001;
    static constexpr int EnabledBit = 0x100;

    bool requested = false;
    bool enabled = false;

    // The start-up code's flag word: RequestedBit and EnabledBit; 0 when
    // not requested.
    int flags() const;
};

// Requested when `settingOn`, when the arguments contain "--gpu-diagnostics"
// or when HVX_GPU_DRED is exactly "1". The enabler is only asked when they
// were requested; a missing enabler counts as "could not switch them on".
RemovalDiagnostics requestRemovalDiagnostics(const QStringList &arguments, bool settingOn,
                                             const std::function<bool()> &enabler);

// The same with the platform's own switch.
RemovalDiagnostics requestRemovalDiagnostics(const QStringList &arguments, bool settingOn);
