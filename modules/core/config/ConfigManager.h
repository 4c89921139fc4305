#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AbstractConfigManager;
class QSettings;
class SectionRoles;
struct Stores;

// The application-wide configuration object: the data folder and the
// operator's profile and graphics settings.
//
// Settings live in two stores. The platform store is always opened with the
// names "OSTREL"/"Halvorix" spelled out, so it reads the same before and after
// the start-up code sets the application's own names. The profile store is
// settings.ini in the --data-dir folder when one was given, so a portable data
// folder carries its own consent and setup state; otherwise it is the platform
// store. Every accessor opens a fresh settings object and drops it at once:
// nothing is cached and a write is on disk when the setter returns.
//
// It also holds the open store handles and is the registry of the module
// configuration managers: every load, save and venue reload runs through it,
// in registration order.
class ConfigManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString storageLocation READ storageLocation CONSTANT)
    Q_PROPERTY(QString dataDirName READ dataDirName CONSTANT)
    Q_PROPERTY(bool gpuRemovalDiagnostics READ gpuRemovalDiagnostics WRITE setGpuRemovalDiagnostics
                   NOTIFY gpuRemovalDiagnosticsChanged)
    // An integer for the settings pages' switches: 1 when allowed, 0 when not.
    Q_PROPERTY(int allowCrashReports READ allowCrashReportsValue WRITE setAllowCrashReportsValue
                   NOTIFY allowCrashReportsChanged)
    Q_PROPERTY(bool allowHardwareProfile READ allowHardwareProfile WRITE setAllowHardwareProfile
                   NOTIFY allowHardwareProfileChanged)
    Q_PROPERTY(bool crashReportsConfigured READ isCrashReportsConfigured NOTIFY allowCrashReportsChanged)
    // The hot-button grid's "Numbers" switch, a profile setting.
    Q_PROPERTY(bool showNumbers READ showNumbers WRITE setShowNumbers NOTIFY showNumbersChanged)
    Q_PROPERTY(QString helpBaseUrl READ helpBaseUrl CONSTANT)

public:
    using AfterReload = std::function<void()>;

    explicit ConfigManager(QObject *parent = nullptr);
    ~ConfigManager() override;

    // Data folder. Safe from any thread.
    static QString storageLocation();
    static void setStorageLocationOverride(const QString &folder);
    static bool hasStorageLocationOverride();
    static QString defaultStorageLocation();
    static QString dataDirName();

    // Profile settings.
    static bool isSetupCompleted();
    static void setSetupCompleted(bool completed);
    static bool allowCrashReports();
    static bool allowHardwareProfile();
    static bool isCrashReportsConfigured();
    // Writes the consent and always announces it. A new or changed consent
    // carries the hardware-profile consent along with it.
    Q_INVOKABLE void setAllowCrashReports(bool value);
    Q_INVOKABLE void setAllowHardwareProfile(bool value);
    static bool showNumbers();
    void setShowNumbers(bool shown);
    // Fingerprint of the last hardware profile sent with a crash report.
    static QString hardwareProfileSent();
    // The web host of the documentation and release notes, without a
    // trailing slash; empty when unset or when it is not an http(s) address,
    // so the help menu never hands another kind of address to the browser.
    static QString helpBaseUrl();
    static void setHardwareProfileSent(const QString &fingerprint);

    // Graphics settings, read early in start-up from the platform store.
    static bool gpuRemovalDiagnostics();
    // The preferred adapter's locally unique id as {low part, high part}.
    static std::optional<std::pair<quint32, qint32>> preferredGpuAdapter();
    // Without a value both halves are removed.
    void setPreferredGpuAdapter(const std::optional<std::pair<quint32, qint32>> &adapter);
    void setGpuRemovalDiagnostics(bool enabled);

    // Stores and registry, GUI thread only. The record's address is fixed for
    // the manager's life; registered managers keep it.
    const Stores &stores() const;
    // Takes the two handles; the section roles stay as they are.
    void setStores(const Stores &stores);
    void setSectionRoles(const SectionRoles *sectionRoles);
    // Adopts the manager as a child and hands it the held stores.
    void registerManager(AbstractConfigManager *manager);

    // Each pass calls every registered manager in registration order, and
    // only while both stores are open.
    void loadAll();
    Q_INVOKABLE void saveAll() const;
    // For after the active venue changed: every manager reloads its venue's
    // state with saving suspended, which stays suspended through afterReload.
    void reloadVenueScoped(const AfterReload &afterReload);

signals:
    void allowCrashReportsChanged();
    void allowHardwareProfileChanged();
    void preferredGpuAdapterChanged();
    void gpuRemovalDiagnosticsChanged();
    void showNumbersChanged();

private:
    int allowCrashReportsValue() const;
    void setAllowCrashReportsValue(int value);
    bool storesOpen() const;
    void forEachManager(const std::function<void(AbstractConfigManager &)> &call) const;
    void setSaveSuspended(bool suspended);

    std::unique_ptr<Stores> m_stores;
    // A manager destroyed before the registry is left out of every pass.
    std::vector<QPointer<AbstractConfigManager>> m_managers;

    static std::unique_ptr<QSettings> platformSettings();
    static std::unique_ptr<QSettings> profileSettings();
    static QString storageLocationOverride();
};
