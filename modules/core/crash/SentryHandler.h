#pragma once

#include "modules/core/crash/SentryTypes.h"

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ConfigManager;
class CrashClient;

// The crash reporter. One per process, reached through s_sentryHandler.
//
// Nothing is reported without the operator's consent: the client is made and
// started only by initialize() while "allowCrashReports" is on, so with the
// consent off there is no client, no report folder and nothing is recorded.
// Consent given later in a run takes effect at the next start, or when the
// start-up code calls initialize() after first-run setup; consent withdrawn
// later does not stop a running client. The hardware profile is sent once per
// distinct profile while its own consent is on.
//
// The facts the start-up code hands over (GPU, decode paths, removal
// diagnostics, hardware profile) are kept, and applied once the client runs.
class SentryHandler : public QObject
{
    Q_OBJECT

public:
    // Makes the client when the reporter starts; the client owns nothing
    // until then.
    using ClientFactory = std::function<std::unique_ptr<CrashClient>()>;

    // Reports go to crash-reports/ in the data folder.
    explicit SentryHandler(ConfigManager *config, QObject *parent = nullptr);
    SentryHandler(ConfigManager *config, ClientFactory makeClient, QObject *parent = nullptr);
    ~SentryHandler() override;

    // Starts the client when allowed. Once started, failed or shut down, the
    // reporter stays so for the rest of the run.
    void initialize();
    bool isInitialized() const { return m_state.load(std::memory_order_acquire) == State::Running; }

    // Called by the global message handler on whatever thread logged, under
    // its lock. Turns the message into a breadcrumb while the client runs. It
    // must not log through Qt: that would re-enter the handler.
    void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    void setGpu(const SentryGpuInfo &gpu);
    void setRemovalDiagnostics(bool requested);
    void setDecodePaths(const QList<SentryDecodePath> &paths);
    void setHardwareProfile(const QVariantMap &attributes);

    // Any thread; nothing happens unless the client runs.
    void addBreadcrumb(const QString &category, const QString &level, const QString &message) const;
    void capture(const SentryEvent &event) const;
    void captureError(const QString &message) const;

    // Closes the client for good; the start-up code calls it once the event
    // loop has ended.
    void shutdown() const;

    ConfigManager *config() const { return m_config; }
    const SentryGpuInfo &gpu() const { return m_gpu; }
    std::optional<bool> removalDiagnostics() const { return m_removalDiagnostics; }
    const QList<SentryDecodePath> &decodePaths() const { return m_decodePaths; }
    const QVariantMap &hardwareProfile() const { return m_hardwareProfile; }

private:
    enum class State { NotStarted, Running, Failed, Closed };

    void applyGpu();
    void sendHardwareProfile();
    bool running() const { return isInitialized(); }

    ConfigManager *m_config = nullptr; // not owned, may be null
    ClientFactory m_makeClient;
    // Set before the state turns Running and kept until destruction, so a
    // thread that saw Running can still call it after shutdown.
    std::unique_ptr<CrashClient> m_client;
    mutable std::atomic<State> m_state{State::NotStarted};
    SentryGpuInfo m_gpu;
    std::optional<bool> m_removalDiagnostics; // unknown until the start-up code says
    QList<SentryDecodePath> m_decodePaths;
    QVariantMap m_hardwareProfile;
};

// The process-wide crash reporter; null until the start-up code creates it.
extern SentryHandler *s_sentryHandler;
