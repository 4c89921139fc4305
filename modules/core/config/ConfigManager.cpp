#include "modules/core/config/ConfigManager.h"

#include "modules/core/config/AbstractConfigManager.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/Stores.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString kOrganisation = QStringLiteral("OSTREL");
const QString kApplication = QStringLiteral("Halvorix");

const QString kSetupCompleted = QStringLiteral("setupCompleted");
const QString kHelpBaseUrl = QStringLiteral("help/baseUrl");
const QString kAllowCrashReports = QStringLiteral("allowCrashReports");
const QString kAllowHardwareProfile = QStringLiteral("allowHardwareProfile");
const QString kShowNumbers = QStringLiteral("hotButtons/showNumbers");
const QString kHardwareProfileSent = QStringLiteral("hardwareProfileSent");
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
    , m_stores(std::make_unique<Stores>())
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

void ConfigManager::setAllowCrashReports(bool value)
{
    bool changed = true;
    {
        const auto settings = profileSettings();
        if (settings->contains(kAllowCrashReports))
            changed = settings->value(kAllowCrashReports).toBool() != value;
        settings->setValue(kAllowCrashReports, value);
    }
    emit allowCrashReportsChanged();
    // A first answer or a change of mind covers the hardware profile too; a
    // repeated answer leaves the operator's separate profile choice alone.
    if (changed)
        setAllowHardwareProfile(value);
}

int ConfigManager::allowCrashReportsValue() const
{
    return allowCrashReports() ? 1 : 0;
}

void ConfigManager::setAllowCrashReportsValue(int value)
{
    setAllowCrashReports(value != 0);
}

void ConfigManager::setAllowHardwareProfile(bool value)
{
    if (allowHardwareProfile() == value)
        return;
    profileSettings()->setValue(kAllowHardwareProfile, value);
    emit allowHardwareProfileChanged();
}

bool ConfigManager::showNumbers()
{
    return profileSettings()->value(kShowNumbers, false).toBool();
}

void ConfigManager::setShowNumbers(bool shown)
{
    if (showNumbers() == shown)
        return;
    profileSettings()->setValue(kShowNumbers, shown);
    emit showNumbersChanged();
}

QString ConfigManager::helpBaseUrl()
{
    QString text = profileSettings()->value(kHelpBaseUrl).toString().trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        qCWarning(svlCoreConfig).noquote() << QStringLiteral("help/baseUrl ignored: not an http(s) address: %1").arg(text);
        return {};
    }
    return text;
}

QString ConfigManager::hardwareProfileSent()
{
    return platformSettings()->value(kHardwareProfileSent).toString();
}

void ConfigManager::setHardwareProfileSent(const QString &fingerprint)
{
    platformSettings()->setValue(kHardwareProfileSent, fingerprint);
}

void ConfigManager::setPreferredGpuAdapter(const std::optional<std::pair<quint32, qint32>> &adapter)
{
    {
        const auto settings = platformSettings();
        if (adapter) {
            settings->setValue(kGpuAdapterLuidLow, QVariant::fromValue<quint32>(adapter->first));
            settings->setValue(kGpuAdapterLuidHigh, QVariant::fromValue<qint32>(adapter->second));
        } else {
            settings->remove(kGpuAdapterLuidLow);
            settings->remove(kGpuAdapterLuidHigh);
        }
    }
    emit preferredGpuAdapterChanged();
}

void ConfigManager::setGpuRemovalDiagnostics(bool enabled)
{
    if (gpuRemovalDiagnostics() == enabled)
        return;
    platformSettings()->setValue(kGpuRemovalDiagnostics, enabled);
    emit gpuRemovalDiagnosticsChanged();
}

const Stores &ConfigManager::stores() const
{
    return *m_stores;
}

void ConfigManager::setStores(const Stores &stores)
{
    m_stores->arena = stores.arena;
    m_stores->director = stores.director;
}

void ConfigManager::setSectionRoles(const SectionRoles *sectionRoles)
{
    m_stores->sectionRoles = sectionRoles;
}

void ConfigManager::registerManager(AbstractConfigManager *manager)
{
    if (!manager)
        return;
    m_managers.emplace_back(manager);
    manager->setParent(this);
    manager->setStores(m_stores.get());
}

void ConfigManager::forEachManager(const std::function<void(AbstractConfigManager &)> &call) const
{
    // A copy, so a manager registered during a pass cannot invalidate it.
    const std::vector<QPointer<AbstractConfigManager>> managers = m_managers;
    for (const QPointer<AbstractConfigManager> &manager : managers) {
        if (manager)
            call(*manager);
    }
}

bool ConfigManager::storesOpen() const
{
    return m_stores->arena.isOpen() && m_stores->director.isOpen();
}

void ConfigManager::loadAll()
{
    if (!storesOpen())
        return;
    forEachManager([this](AbstractConfigManager &manager) { manager.loadFromStores(*m_stores); });
}

void ConfigManager::saveAll() const
{
    if (!storesOpen())
        return;
    forEachManager([this](const AbstractConfigManager &manager) { manager.saveToStores(*m_stores); });
}

void ConfigManager::setSaveSuspended(bool suspended)
{
    forEachManager([suspended](AbstractConfigManager &manager) { manager.m_saveSuspended = suspended; });
}

void ConfigManager::reloadVenueScoped(const AfterReload &afterReload)
{
    if (!storesOpen())
        return;

    // Saving must resume however the reload ends, or every later edit of
    // the session would be dropped silently.
    struct ResumeSaving
    {
        ConfigManager *config;
        ~ResumeSaving() { config->setSaveSuspended(false); }
    };

    setSaveSuspended(true);
    const ResumeSaving resume{this};
    forEachManager([this](AbstractConfigManager &manager) { manager.reloadVenueScoped(*m_stores); });
    if (afterReload)
        afterReload();
}
