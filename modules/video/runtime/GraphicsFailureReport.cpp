#include "modules/video/runtime/GraphicsFailureReport.h"

#include "engine/gpu/NativeAdapters.h"
#include "modules/core/crash/SentryHandler.h"
#include "modules/video/runtime/VideoGpuLogging.h"

#include <QVariantMap>

#include <atomic>

namespace {

QVariantMap headroomContext(const GpuHealth::Snapshot &snapshot)
{
    QVariantMap context;
    context.insert(QStringLiteral("level"), snapshot.level);
    context.insert(QStringLiteral("reason"), snapshot.reason);
    context.insert(QStringLiteral("busy_percent"), snapshot.busyPercent);
    if (snapshot.memoryUsedMb && snapshot.memoryBudgetMb) {
        context.insert(QStringLiteral("memory_used_mb"), *snapshot.memoryUsedMb);
        context.insert(QStringLiteral("memory_budget_mb"), *snapshot.memoryBudgetMb);
    }
    context.insert(QStringLiteral("load"), snapshot.topSources);
    return context;
}

} // namespace

GraphicsFailureReport buildGraphicsFailureReport(const QString &source, const QString &message,
                                                 const std::optional<gpu::DeviceRemoval> &removal,
                                                 const std::optional<GpuHealth::Snapshot> &snapshot)
{
    const QString removalReason = removal ? QString::fromStdString(removal->reason) : QString();
    const QString reasonText = removalReason.isEmpty() ? QStringLiteral("unknown") : removalReason;
    const bool attached = removal && removal->diagnosticsAttached;

    GraphicsFailureReport report;
    report.summary = removalReason.isEmpty() ? message : removalReason;

    SentryEvent &event = report.event;
    event.logger = QStringLiteral("graphics");
    // One multi-argument substitution, so a "%2" inside the source or reason
    // is not taken for a placeholder.
    event.message = QStringLiteral("Graphics failure (%1): %2 \u2014 %3").arg(source, reasonText, message);
    event.tags = {
        {QStringLiteral("device.removed_reason"), reasonText},
        {QStringLiteral("gpu.dred"), attached ? QStringLiteral("attached") : QStringLiteral("off")},
    };
    if (snapshot) {
        event.contextName = QStringLiteral("gpu_headroom");
        event.context = headroomContext(*snapshot);
    }
    if (removal && !removal->diagnosticsText.empty()) {
        report.dredText = QString::fromStdString(removal->diagnosticsText);
        event.attachmentName = QStringLiteral("dred.txt");
        event.attachment = report.dredText.toUtf8();
    }
    return report;
}

void logGraphicsFailureReport(const GraphicsFailureReport &report)
{
    qCCritical(svlVideoGpu).noquote() << report.event.message;
    if (report.dredText.isEmpty())
        return;
    const QStringList lines = report.dredText.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.isEmpty())
            qCInfo(svlVideoGpu) << "DRED:";
        else
            qCInfo(svlVideoGpu).noquote() << "DRED:" << line;
    }
}

QString reportGraphicsFailure(const QString &source, const QString &message)
{
    std::optional<GpuHealth::Snapshot> snapshot;
    if (const GpuHealth *health = GpuHealth::instance())
        snapshot = health->snapshot();
    const GraphicsFailureReport report =
        buildGraphicsFailureReport(source, message, gpu::sharedVideoDeviceRemoval(), snapshot);

    // Two failures can race (a window and a compositor); only one is sent.
    static std::atomic<bool> s_reported{false};
    if (!s_reported.exchange(true)) {
        if (s_sentryHandler)
            s_sentryHandler->capture(report.event);
        logGraphicsFailureReport(report);
    }
    return report.summary;
}
