#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

// The graphics adapter in use, as crash reports describe it.
struct SentryGpuInfo
{
    QString name;
    quint64 memoryBytes = 0;
    bool integrated = false;
    quint32 vendorId = 0; // PCI vendor id
    QString driverVersion;
    // How the adapter was chosen: "environment", "saved", "high-performance",
    // "discrete-override" or "default".
    QString selection;
};

// One video decode path from the hardware decode report.
struct SentryDecodePath
{
    QString codec; // FFmpeg codec name, e.g. h264
    bool tenBit = false;
    int tier = 0;
    QString path; // "native", "d3d11va" or "software"
};

// One event handed to the crash reporter.
struct SentryEvent
{
    QString logger;
    QString message;
    QList<QPair<QString, QString>> tags;
    QString contextName; // empty: no extra context
    QVariantMap context;
    QString attachmentName;
    QByteArray attachment; // empty: no attachment
};

// "0x" and the id in upper-case hexadecimal, at least four digits (0x10DE).
QString sentryVendorText(quint32 vendorId);

// The "gpu" context of crash reports: name, memory in whole MiB, vendor text
// and driver version.
QVariantMap sentryGpuContext(const SentryGpuInfo &gpu);

// One tag per decode path ("decode.<codec>" or "decode.<codec>_10bit"), then
// "gpu.decode_tier": the best (lowest positive) tier, "0" when none is
// positive. No tags at all for an empty list.
QList<QPair<QString, QString>> sentryDecodeTags(const QList<SentryDecodePath> &paths);

// The adapter as global tags: gpu.selection, gpu.integrated ("true" or
// "false"), gpu.vendor (the vendor text) and gpu.driver, in that order.
QList<QPair<QString, QString>> sentryGpuTags(const SentryGpuInfo &gpu);

// Whether a log message becomes a breadcrumb: never a debug message; of the
// chatty FFmpeg category only critical and fatal ones; everything else, with
// or without a category.
bool sentryKeepsLogBreadcrumb(QtMsgType type, const char *category);
