#include "src/StartupManager.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/crash/SentryHandler.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/logging/LoggingModel.h"
#include "src/startup/MessageHandler.h"
#include "src/startup/QuitWatcher.h"
#include "src/startup/StartupProgress.h"

#include <QTimer>

namespace {
constexpr int kStepCount = 8;
}

StartupManager::StartupManager(StartupProgress *progress, QObject *parent)
    : QObject(parent)
    , m_progress(progress)
{
    m_quitWatcher = new QuitWatcher(this);
    m_logModel = new LoggingModel(this);
    m_config = new ConfigManager(this);

    // Each step runs in its own turn of the event loop, so the splash keeps
    // drawing between them.
    m_stepTimer = new QTimer(this);
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setInterval(0);
    connect(m_stepTimer, &QTimer::timeout, this, &StartupManager::runNextStep);

    connect(this, &StartupManager::stepStarted, this, [this](StartupStepNs::StartupStep step) {
        if (!m_progress)
            return;
        m_progress->beginStep(step);
        qCInfo(svlCoreConfig) << m_progress->statusText();
    });
    connect(this, &StartupManager::initReady, this, &StartupManager::onInitReady);

    s_logModel = m_logModel;
    // The crash reporter lives until the process ends: the message handler may
    // still reach it from other threads while the process winds down.
    s_sentryHandler = new SentryHandler(m_config);

    qInstallMessageHandler(messageHandler);

    qCInfo(svlCoreConfig).noquote()
        << QStringLiteral("Data folder: %1%2")
               .arg(ConfigManager::storageLocation(),
                    ConfigManager::hasStorageLocationOverride() ? QStringLiteral(" (--data-dir)")
                                                                : QString());
}

StartupManager::~StartupManager()
{
    qInstallMessageHandler(nullptr);
    s_logModel = nullptr;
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
    m_stepTimer->start();
    maybeEmitStartupCompleted();
}

void StartupManager::runNextStep()
{
    if (m_nextStep < kStepCount) {
        emit stepStarted(static_cast<StartupStepNs::StartupStep>(m_nextStep++));
        m_stepTimer->start();
        return;
    }
    qCInfo(svlCoreConfig) << "Initialization complete";
    emit initReady();
}

void StartupManager::onInitReady()
{
    m_initReady = true;
    maybeEmitStartupCompleted();
}

void StartupManager::maybeEmitStartupCompleted()
{
    if (!m_initReady || m_startupCompleted)
        return;
    m_startupCompleted = true;
    qCInfo(svlCoreConfig) << "Startup complete";
    emit startupCompleted();

    if (ConfigManager::isSetupCompleted()) {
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
