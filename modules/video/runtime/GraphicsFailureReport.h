#pragma once

#include "engine/gpu/GpuTypes.h"
#include "modules/core/crash/SentryTypes.h"
#include "modules/video/runtime/GpuHealth.h"

#include <QString>

#include <optional>

// One graphics failure described for the operator, the log and the crash
// reporter.
struct GraphicsFailureReport
{
    QString summary;   // the removal reason when known, else the failure message
    SentryEvent event;
    QString dredText;  // removal diagnostics text, empty when none
};

// Pure: builds the report from the failure and whatever is known about the
// device removal and the adapter's strain.
GraphicsFailureReport buildGraphicsFailureReport(const QString &source, const QString &message,
                                                 const std::optional<gpu::DeviceRemoval> &removal,
                                                 const std::optional<GpuHealth::Snapshot> &snapshot);

// Writes the report's log lines: the event message as critical, then each
// line of the removal diagnostics.
void logGraphicsFailureReport(const GraphicsFailureReport &report);

// Builds the report from the current GPU health and removal data; the first
// call of the run sends it to the crash reporter and logs it. Returns the
// summary on every call.
QString reportGraphicsFailure(const QString &source, const QString &message);
