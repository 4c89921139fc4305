#include "src/StartupManager.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/crash/SentryHandler.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/logging/LogFilterProxyModel.h"
#include "modules/core/logging/LoggingModel.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/core/secrets/KeychainCoro.h"
#include "modules/core/secrets/SafeStorage.h"
#include "modules/storebootstrap/StoreSession.h"
#include "modules/video/runtime/LogBridge.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "src/appcore/LogFilterModelForeign.h"
#include "src/appcore/LogModelForeign.h"
#include "src/startup/MessageHandler.h"
#include "src/startup/QuitWatcher.h"
#include "src/startup/StartupProgress.h"

#include <QCoreApplication>
#include <QMetaEnum>

StartupManager::StartupManager(StartupProgress *progress, QObject *parent, InitSequence::Options rootOptions)
    : QObject(parent)
    , m_progress(progress)
{
    m_quitWatcher = new QuitWatcher(this);
    m_logModel = new LoggingModel(this);
    m_logFilterModel = new LogFilterProxyModel(this);
    m_stores = std::make_unique<StoreSession>();
    m_config = new ConfigManager(this);
    m_core = new CoreManager(this);

    // Nothing is read from the keychain until a module first needs a secret.
    m_keychain = std::make_unique<KeychainCoro>(QString::fromLatin1(kKeychainServiceBase));
    m_secrets = std::make_unique<SafeStorage>(*m_keychain, SafeStorage::defaultPath());

    m_initSequence = std::make_unique<InitSequence>(m_config, m_core, m_secrets.get(), this, rootOptions);
    connectInitSequence();

    s_logModel = m_logModel;
    // The crash reporter lives until the process ends: the message handler may
    // still reach it from other threads while the process winds down.
    s_sentryHandler = new SentryHandler(m_config);

    qInstallMessageHandler(messageHandler);
    logbridge::installQtLogBridge();

    qCInfo(svlCoreConfig).noquote()
        << QStringLiteral("Data folder: %1%2")
               .arg(ConfigManager::storageLocation(),
                    ConfigManager::hasStorageLocationOverride() ? QStringLiteral(" (--data-dir)")
                                                                : QString());

    openStores();

    m_logFilterModel->setSourceModel(m_logModel);
    connect(m_logModel, &QAbstractItemModel::rowsInserted, m_logFilterModel,
            &LogFilterProxyModel::onSourceRowsInserted);

    LogModelForeign::s_instance = m_logModel;
    LogFilterModelForeign::s_instance = m_logFilterModel;
    CoreManagerForeign::s_instance = m_core;
    ConfigForeign::s_instance = m_config;
}

StartupManager::~StartupManager()
{
    ConfigForeign::s_instance = nullptr;
    CoreManagerForeign::s_instance = nullptr;
    LogFilterModelForeign::s_instance = nullptr;
    LogModelForeign::s_instance = nullptr;

    // The composition root and the stores log while they go; those lines
    // belong in the log file like every other.
    m_initSequence.reset();
    m_secrets.reset();
    m_keychain.reset();
    delete m_core;
    m_core = nullptr;
    delete m_config;
    m_config = nullptr;
    m_stores.reset();

    qInstallMessageHandler(nullptr);
    // A call that began before the handler was replaced may still be using
    // the log model on another thread.
    waitForMessageHandler();
    s_logModel = nullptr;

    delete m_logFilterModel;
    m_logFilterModel = nullptr;
    delete m_logModel;
    m_logModel = nullptr;
    delete m_quitWatcher;
    m_quitWatcher = nullptr;
}

void StartupManager::connectInitSequence()
{
    InitSequence *root = m_initSequence.get();
    connect(root, &InitSequence::stepStarted, this, [this](StartupStepNs::StartupStep step) {
        if (!m_progress)
            return;
        m_progress->beginStep(step);
        qCInfo(svlCoreConfig) << m_progress->statusText();
    });
    connect(root, &InitSequence::waitingForControllers, this, [this](const QList<QString> &names) {
        if (m_progress)
            m_progress->setWaitingFor(names);
    });
    root->setSetupHooks([this] { finishSetup(); });
    connect(root, &InitSequence::initReady, this, &StartupManager::onInitReady);
    connect(root, &InitSequence::stepOverdue, this, &StartupManager::onStepOverdue);
}

void StartupManager::openStores()
{
    const BootstrapResult &result = m_stores->open(ConfigManager::storageLocation(), QStringLiteral("hvx_arena"),
                                                   QStringLiteral("hvx_director"));
    if (!result.ok) {
        qCCritical(svlCoreConfig) << "Could not open arena.db/director.db:" << result.error;
        // Shown by the shell; the log line alone is easy to miss.
        m_storeError = result.error;
    }
    if (result.locked)
        qCCritical(svlCoreConfig) << "Another process is converting data; nothing will be saved";
    m_config->setStores(result.stores);
    if (result.ok)
        m_core->setActiveVenueName(activeVenueName(result.stores.arena));
}

void StartupManager::start()
{
    startInit();
}

bool StartupManager::quitting() const
{
    return m_quitWatcher && m_quitWatcher->quitting();
}

void StartupManager::startInit()
{
    if (m_initStarted)
        return;
    m_initStarted = true;
    m_initSequence->start();
    maybeEmitStartupCompleted();
}

void StartupManager::onInitReady()
{
    m_initReady = true;
    maybeEmitStartupCompleted();
}

void StartupManager::onStepOverdue(StartupStepNs::StartupStep step)
{
    if (!m_progress)
        return;
    const QString name =
        QString::fromLatin1(QMetaEnum::fromType<StartupStepNs::StartupStep>().valueToKey(static_cast<int>(step)));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_initSequence->stepBound()).count();
    m_progress->fail(tr("Start-up did not finish"),
                     tr("The %1 step has not finished after %2 s.").arg(name, QString::number(seconds)));
}

void StartupManager::maybeEmitStartupCompleted()
{
    if (!m_initReady || m_startupCompleted)
        return;
    m_startupCompleted = true;
    qCInfo(svlCoreConfig) << "Startup complete";
    emit startupCompleted();

    if (ConfigManager::isSetupCompleted()) {
        // Nothing is left to finish: a late finishSetup() must not open a
        // second main window.
        m_setupFinished = true;
        emit loadMainWindow();
    } else {
        m_setupVisible = true;
        emit setupVisibleChanged();
        emit showSetup();
    }
}

void StartupManager::finishSetup()
{
    if (m_setupFinished)
        return;
    m_setupFinished = true;
    ConfigManager::setSetupCompleted(true);
    if (ConfigManager::allowCrashReports() && s_sentryHandler)
        s_sentryHandler->initialize();
    m_setupVisible = false;
    emit setupVisibleChanged();
    emit loadMainWindow();
}
