#pragma once

#include "modules/core/crash/SentryTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What crash reports say about this computer.
struct HardwareProfile
{
    QString cpuModel;      // empty when the system does not report it
    QString cpuArch;       // e.g. arm64, x86_64
    int physicalCores = 0; // 0 when not reported
    int logicalCores = 0;
    int ramGb = 0;         // whole GiB, 0 when not reported
    QString osName;
    QString osKernel;
    SentryGpuInfo gpu;     // filled by the start-up code once an adapter is chosen
    QStringList otherGpus;
    QStringList displayModes; // primary screen first
    QList<SentryDecodePath> decodePaths;
};

// This computer's processor, memory, operating system and displays; the GPU
// part is left for the start-up code.
//
// For now both functions return empty values: the real collection and the
// attribute flattening arrive together with crash reporting itself.
HardwareProfile collectHostProfile();

// The profile flattened into named attributes for crash reports.
QVariantMap hardwareProfileAttributes(const HardwareProfile &profile);
