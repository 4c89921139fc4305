#pragma once

#include "src/InitSequence.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ConfigManager;
class CoreManager;
class IKeychain;
class KeychainCoro;
class LogFilterProxyModel;
class LoggingModel;
class QuitWatcher;
class StartupProgress;
class StoreSession;

// Drives start-up between the entry point and the first window.
//
// Its constructor builds the quit watcher, the log models, the configuration
// and core managers, the secret store and the composition root, installs the
// global message handler and the crash reporter, opens both stores and
// publishes the core singletons. start() runs the composition root; once it
// is ready, the setup window or the main window is asked for.
//
// Teardown keeps the message handler installed until the composition root and
// the stores are gone, so their last lines still reach the log file; Qt's own
// handler takes over just before the log model goes.
class StartupManager : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool setupVisible READ setupVisible NOTIFY setupVisibleChanged)
    Q_PROPERTY(bool quitting READ quitting)
    // Why the stores did not open; empty when they did.
    Q_PROPERTY(QString storeError READ storeError CONSTANT)

public:
    // rootOptions: for tests of the composition root's supervision.
    explicit StartupManager(StartupProgress *progress, QObject *parent = nullptr,
                            InitSequence::Options rootOptions = {});
    ~StartupManager() override;

    void start();
    Q_INVOKABLE void finishSetup();

    // The setup flow's view model; none until first-run setup is built, and
    // the setup window then finishes setup itself.
    QObject *setupFlow() const { return nullptr; }
    InitSequence *initSequence() const { return m_initSequence.get(); }

    bool setupVisible() const { return m_setupVisible; }
    bool quitting() const;
    QString storeError() const { return m_storeError; }

signals:
    void startupCompleted();
    void setupVisibleChanged();
    void showSetup();
    void loadMainWindow();

private:
    void connectInitSequence();
    void openStores();
    void startInit();
    void onInitReady();
    void onStepOverdue(StartupStepNs::StartupStep step);
    void maybeEmitStartupCompleted();

    StartupProgress *const m_progress;
    QuitWatcher *m_quitWatcher = nullptr;
    LoggingModel *m_logModel = nullptr;
    LogFilterProxyModel *m_logFilterModel = nullptr;
    std::unique_ptr<StoreSession> m_stores;
    ConfigManager *m_config = nullptr;
    CoreManager *m_core = nullptr;
    // The secret store is the sealed file; the keychain only holds its key.
    std::unique_ptr<KeychainCoro> m_keychain;
    std::unique_ptr<IKeychain> m_secrets;
    std::unique_ptr<InitSequence> m_initSequence;

    QString m_storeError;

    bool m_initStarted = false;
    bool m_initReady = false;
    bool m_startupCompleted = false;
    bool m_setupVisible = false;
    bool m_setupFinished = false;
};
