#include "modules/core/crash/HostFacts.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <optional>

#include <unistd.h>

namespace {

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

QString cpuModelFromCpuInfo(const QByteArray &cpuInfo)
{
    for (const QByteArray &line : cpuInfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "model name")
            continue;
        return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return {};
}

int physicalCoresFromSysfs(const QString &cpuFolder)
{
    static const QRegularExpression cpuName(QStringLiteral("^cpu[0-9]+$"));
    const QDir folder(cpuFolder);
    QSet<QByteArray> cores;
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!cpuName.match(name).hasMatch())
            continue;
        // An offline processor has no topology; it is simply not counted.
        const QString topology = folder.filePath(name + QStringLiteral("/topology/"));
        const std::optional<QByteArray> core = readSmallFile(topology + QStringLiteral("core_id"));
        if (!core)
            continue;
        const std::optional<QByteArray> package = readSmallFile(topology + QStringLiteral("physical_package_id"));
        cores.insert((package ? package->trimmed() : QByteArray()) + ':' + core->trimmed());
    }
    return int(cores.size());
}

quint64 memoryBytesFromPages(long pages, long pageSize)
{
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return quint64(pages) * quint64(pageSize);
}

HostFacts currentHostFacts()
{
    HostFacts facts;
    facts.cpuModel = cpuModelFromCpuInfo(readSmallFile(QStringLiteral("/proc/cpuinfo")).value_or(QByteArray()));
    facts.cpuArch = QSysInfo::currentCpuArchitecture();
    facts.physicalCores = physicalCoresFromSysfs(QStringLiteral("/sys/devices/system/cpu"));
    facts.logicalCores = QThread::idealThreadCount();
    facts.memoryBytes = memoryBytesFromPages(sysconf(_SC_PHYS_PAGES), sysconf(_SC_PAGESIZE));
    facts.osName = QSysInfo::prettyProductName();
    facts.osKernel = QSysInfo::kernelVersion();

    const QList<QScreen *> screens = QGuiApplication::screens();
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (const QScreen *screen : screens) {
        if (screen == primary)
            facts.primaryScreen = int(facts.screens.size());
        facts.screens.append({screen->geometry().size(), screen->devicePixelRatio(), screen->refreshRate()});
    }
    return facts;
}
