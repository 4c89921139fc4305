#pragma once

#include "modules/core/crash/HostFacts.h"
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
HardwareProfile collectHostProfile();

// The same from facts given by the caller (tests).
HardwareProfile collectHostProfile(const HostFacts &facts);

// "<width>x<height>@<hz> x<ratio>" in physical pixels, e.g. 3456x2234@120 x2.
QString displayModeText(const HostScreen &screen);

// The profile flattened into named attributes for crash reports, in
// ascending key order. Facts the system did not report are left out.
QVariantMap hardwareProfileAttributes(const HardwareProfile &profile);

// 16 lower-case hex digits that change with the program's version and with
// any attribute, so a profile is sent once per version and machine state.
QString hardwareProfileFingerprint(const QVariantMap &attributes, const QString &version);
