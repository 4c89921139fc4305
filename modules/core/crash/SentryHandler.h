#pragma once

#include "modules/core/crash/SentryTypes.h"

#include <QObject>
#include <QtGlobal>

#include <optional>

class ConfigManager;

// The crash reporter. One per process, reached through s_sentryHandler.
//
// This build does not report anything yet: it only keeps the facts that the
// start-up code hands over (GPU, decode paths, hardware profile), so the
// reporting client can be added behind the same calls. It never starts, never
// writes files and never touches the network.
class SentryHandler : public QObject
{
    Q_OBJECT

public:
    explicit SentryHandler(ConfigManager *config, QObject *parent = nullptr);
    ~SentryHandler() override;

    void initialize();
    bool isInitialized() const { return m_running; }

    // Called by the global message handler on whatever thread logged. It must
    // not log through Qt: that would re-enter the handler.
    void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    void setGpu(const SentryGpuInfo &gpu);
    void setRemovalDiagnostics(bool requested);
    void setDecodePaths(const QList<SentryDecodePath> &paths);
    void setHardwareProfile(const QVariantMap &attributes);

    void addBreadcrumb(const QString &category, const QString &level, const QString &message) const;
    void capture(const SentryEvent &event) const;
    void shutdown() const;

    ConfigManager *config() const { return m_config; }
    const SentryGpuInfo &gpu() const { return m_gpu; }
    std::optional<bool> removalDiagnostics() const { return m_removalDiagnostics; }
    const QList<SentryDecodePath> &decodePaths() const { return m_decodePaths; }
    const QVariantMap &hardwareProfile() const { return m_hardwareProfile; }

private:
    ConfigManager *m_config = nullptr; // not owned, may be null
    bool m_running = false;
    SentryGpuInfo m_gpu;
    std::optional<bool> m_removalDiagnostics; // unknown until the start-up code says
    QList<SentryDecodePath> m_decodePaths;
    QVariantMap m_hardwareProfile;
};

// The process-wide crash reporter; null until the start-up code creates it.
extern SentryHandler *s_sentryHandler;
