#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QSettings;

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
class ConfigManager : public QObject
{
    Q_OBJECT

public:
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

    // Graphics settings, read early in start-up from the platform store.
    static bool gpuRemovalDiagnostics();
    // The preferred adapter's locally unique id as {low part, high part}.
    static std::optional<std::pair<quint32, qint32>> preferredGpuAdapter();

private:
    static std::unique_ptr<QSettings> platformSettings();
    static std::unique_ptr<QSettings> profileSettings();
    static QString storageLocationOverride();
};
