#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "src/startup/StartupStep.h"

class ConfigManager;
class LoggingModel;
class QTimer;
class QuitWatcher;
class SentryHandler;
class StartupProgress;

// Drives start-up between the entry point and the first window.
//
// It owns the quit watcher, the log model and the configuration manager,
// installs the global message handler and the crash reporter, walks the
// start-up steps, and then asks for the setup window or the main window. The
// steps build nothing yet: the modules join them as they are written.
class StartupManager : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool setupVisible READ setupVisible NOTIFY setupVisibleChanged)
    Q_PROPERTY(bool quitting READ quitting)

public:
    explicit StartupManager(StartupProgress *progress, QObject *parent = nullptr);
    ~StartupManager() override;

    void start();
    Q_INVOKABLE void finishSetup();

    // The setup flow's view model; none until first-run setup is built.
    QObject *setupFlow() const { return nullptr; }
    // The overlay renderer for the main window; none until overlays are built.
    QObject *overlayRenderer() const { return nullptr; }

    bool setupVisible() const { return m_setupVisible; }
    bool quitting() const;

signals:
    void startupCompleted();
    void setupVisibleChanged();
    void showSetup();
    void loadMainWindow();
    void stepStarted(StartupStepNs::StartupStep step);
    void initReady();

private:
    void startInit();
    void runNextStep();
    void onInitReady();
    void maybeEmitStartupCompleted();

    StartupProgress *m_progress = nullptr;
    QuitWatcher *m_quitWatcher = nullptr;
    LoggingModel *m_logModel = nullptr;
    ConfigManager *m_config = nullptr;
    QTimer *m_stepTimer = nullptr;
    int m_nextStep = 0;

    bool m_initStarted = false;
    bool m_initReady = false;
    bool m_startupCompleted = false;
    bool m_setupVisible = false;
    bool m_setupFinished = false;
};
