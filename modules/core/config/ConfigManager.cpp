#include "modules/core/config/ConfigManager.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kOrganisation = QStringLiteral("OSTREL");
const QString kApplication = QStringLiteral("Halvorix");

const QString kSetupCompleted = QStringLiteral("setupCompleted");
const QString kAllowCrashReports = QStringLiteral("allowCrashReports");
const QString kAllowHardwareProfile = QStringLiteral("allowHardwareProfile");
const QString kGpuRemovalDiagnostics = QStringLiteral("video/gpuRemovalDiagnostics");
const QString kGpuAdapterLuidLow = QStringLiteral("video/gpuAdapterLuidLow");
const QString kGpuAdapterLuidHigh = QStringLiteral("video/gpuAdapterLuidHigh");

// The override is read from logging and worker threads, possibly while the
// process is already tearing down, so it is allocated once and never freed.
struct StorageOverride
{
    QMutex mutex;
    QString folder;
};

StorageOverride &storageOverride()
{
    static auto *state = new StorageOverride;
    return *state;
}

} // namespace

ConfigManager::ConfigManager(QObject *parent)
    : QObject(parent)
{
}

ConfigManager::~ConfigManager() = default;

QString ConfigManager::storageLocationOverride()
{
    StorageOverride &state = storageOverride();
    QMutexLocker lock(&state.mutex);
    return state.folder;
}

QString ConfigManager::storageLocation()
{
    const QString folder = storageLocationOverride();
    return folder.isEmpty() ? defaultStorageLocation() : folder;
}

void ConfigManager::setStorageLocationOverride(const QString &folder)
{
    StorageOverride &state = storageOverride();
    QMutexLocker lock(&state.mutex);
    state.folder = folder;
}

bool ConfigManager::hasStorageLocationOverride()
{
    return !storageLocationOverride().isEmpty();
}

QString ConfigManager::defaultStorageLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString ConfigManager::dataDirName()
{
    const QString folder = storageLocationOverride();
    return folder.isEmpty() ? QString() : QDir(folder).dirName();
}

std::unique_ptr<QSettings> ConfigManager::platformSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       kOrganisation, kApplication);
}

std::unique_ptr<QSettings> ConfigManager::profileSettings()
{
    const QString folder = storageLocationOverride();
    if (folder.isEmpty())
        return platformSettings();
    return std::make_unique<QSettings>(QDir(folder).filePath(QStringLiteral("settings.ini")),
                                       QSettings::IniFormat);
}

bool ConfigManager::isSetupCompleted()
{
    return profileSettings()->value(kSetupCompleted, false).toBool();
}

void ConfigManager::setSetupCompleted(bool completed)
{
    profileSettings()->setValue(kSetupCompleted, completed);
}

bool ConfigManager::allowCrashReports()
{
    return profileSettings()->value(kAllowCrashReports, false).toBool();
}

bool ConfigManager::allowHardwareProfile()
{
    return profileSettings()->value(kAllowHardwareProfile, false).toBool();
}

bool ConfigManager::isCrashReportsConfigured()
{
    return profileSettings()->contains(kAllowCrashReports);
}

bool ConfigManager::gpuRemovalDiagnostics()
{
    return platformSettings()->value(kGpuRemovalDiagnostics, false).toBool();
}

std::optional<std::pair<quint32, qint32>> ConfigManager::preferredGpuAdapter()
{
    const auto settings = platformSettings();
    // Half an id names no adapter at all, so one key alone counts as unset.
    if (!settings->contains(kGpuAdapterLuidLow) || !settings->contains(kGpuAdapterLuidHigh))
        return std::nullopt;
    return std::make_pair(settings->value(kGpuAdapterLuidLow).toUInt(),
                          settings->value(kGpuAdapterLuidHigh).toInt());
}
