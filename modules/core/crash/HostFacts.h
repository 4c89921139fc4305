#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

// One screen as the window system reports it.
struct HostScreen
{
    QSize logicalSize;
    qreal devicePixelRatio = 1.0;
    qreal refreshRateHz = 0.0;
};

// What this computer says about itself, before it is shaped into a hardware
// profile. Tests build their own.
struct HostFacts
{
    QString cpuModel; // empty when the system does not report it
    QString cpuArch;
    int physicalCores = 0; // 0 when not reported
    int logicalCores = 0;
    quint64 memoryBytes = 0; // 0 when not reported
    QString osName;
    QString osKernel;
    QList<HostScreen> screens; // in the application's screen order
    int primaryScreen = -1;    // index into screens; -1 when there is none
};

// The facts of the running system: the processor's model from /proc/cpuinfo,
// its physical cores from the CPU topology under /sys, the memory from
// sysconf, the rest from Qt.
HostFacts currentHostFacts();

// The "model name" of the first processor listed in /proc/cpuinfo text;
// empty when there is none (some architectures do not report one).
QString cpuModelFromCpuInfo(const QByteArray &cpuInfo);

// The number of distinct (package, core) pairs among the cpuN folders of a
// CPU folder such as /sys/devices/system/cpu; 0 when no topology is readable.
int physicalCoresFromSysfs(const QString &cpuFolder);

// Installed memory from sysconf's page count and page size; 0 when either is
// not reported.
quint64 memoryBytesFromPages(long pages, long pageSize);
