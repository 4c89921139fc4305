#include "modules/core/crash/HardwareProfile.h"

#include <QCryptographicHash>

#include <cmath>

namespace {

// The attribute's text in the fingerprint: list items joined by "|".
QString fingerprintText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char('|'));
    return value.toString();
}

} // namespace

HardwareProfile collectHostProfile()
{
    return collectHostProfile(currentHostFacts());
}

HardwareProfile collectHostProfile(const HostFacts &facts)
{
    HardwareProfile profile;
    profile.cpuModel = facts.cpuModel.trimmed();
    profile.cpuArch = facts.cpuArch;
    profile.physicalCores = facts.physicalCores;
    profile.logicalCores = facts.logicalCores;
    // Whole GiB rounded to nearest, halves up.
    profile.ramGb = int((facts.memoryBytes + (quint64(1) << 29)) >> 30);
    profile.osName = facts.osName;
    profile.osKernel = facts.osKernel;

    const bool hasPrimary = facts.primaryScreen >= 0 && facts.primaryScreen < facts.screens.size();
    if (hasPrimary)
        profile.displayModes.append(displayModeText(facts.screens.at(facts.primaryScreen)));
    for (qsizetype i = 0; i < facts.screens.size(); ++i) {
        if (hasPrimary && i == facts.primaryScreen)
            continue;
        profile.displayModes.append(displayModeText(facts.screens.at(i)));
    }
    return profile;
}

QString displayModeText(const HostScreen &screen)
{
    const qreal ratio = screen.devicePixelRatio;
    return QStringLiteral("%1x%2@%3 x%4")
        .arg(std::llround(screen.logicalSize.width() * ratio))
        .arg(std::llround(screen.logicalSize.height() * ratio))
        .arg(std::llround(screen.refreshRateHz))
        .arg(QString::number(ratio, 'g', 3));
}

QVariantMap hardwareProfileAttributes(const HardwareProfile &profile)
{
    QVariantMap attributes;
    attributes.insert(QStringLiteral("cpu.arch"), profile.cpuArch);
    if (!profile.cpuModel.isEmpty())
        attributes.insert(QStringLiteral("cpu.model"), profile.cpuModel);
    attributes.insert(QStringLiteral("cpu.cores.logical"), profile.logicalCores);
    if (profile.physicalCores > 0)
        attributes.insert(QStringLiteral("cpu.cores.physical"), profile.physicalCores);
    attributes.insert(QStringLiteral("ram.gb"), profile.ramGb);
    attributes.insert(QStringLiteral("os.name"), profile.osName);
    attributes.insert(QStringLiteral("os.kernel"), profile.osKernel);
    attributes.insert(QStringLiteral("display.count"), int(profile.displayModes.size()));
    if (!profile.displayModes.isEmpty())
        attributes.insert(QStringLiteral("display.modes"), profile.displayModes);

    const SentryGpuInfo &gpu = profile.gpu;
    const bool hasGpu = !gpu.name.isEmpty();
    if (hasGpu) {
        attributes.insert(QStringLiteral("gpu.name"), gpu.name);
        attributes.insert(QStringLiteral("gpu.vendor"), sentryVendorText(gpu.vendorId));
        attributes.insert(QStringLiteral("gpu.driver"), gpu.driverVersion);
        attributes.insert(QStringLiteral("gpu.vram_mb"), qint64(gpu.memoryBytes >> 20));
        attributes.insert(QStringLiteral("gpu.integrated"), gpu.integrated);
        attributes.insert(QStringLiteral("gpu.selection"), gpu.selection);
    }
    attributes.insert(QStringLiteral("gpu.count"), int(profile.otherGpus.size()) + (hasGpu ? 1 : 0));
    if (!profile.otherGpus.isEmpty())
        attributes.insert(QStringLiteral("gpu.others"), profile.otherGpus);

    for (const auto &[key, value] : sentryDecodeTags(profile.decodePaths))
        attributes.insert(key, value);
    return attributes;
}

QString hardwareProfileFingerprint(const QVariantMap &attributes, const QString &version)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(version.toUtf8());
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        hash.addData(QStringLiteral("\n%1=%2").arg(it.key(), fingerprintText(it.value())).toUtf8());
    return QString::fromLatin1(hash.result().toHex().left(16));
}
