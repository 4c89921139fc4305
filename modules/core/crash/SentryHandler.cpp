#include "modules/core/crash/SentryHandler.h"

SentryHandler *s_sentryHandler = nullptr;

SentryHandler::SentryHandler(ConfigManager *config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    initialize();
}

SentryHandler::~SentryHandler()
{
    if (s_sentryHandler == this)
        s_sentryHandler = nullptr;
}

void SentryHandler::initialize()
{
    // No reporting client yet: stays not running whatever the consent says.
}

void SentryHandler::messageHandler(QtMsgType type, const QMessageLogContext &context,
                                   const QString &message)
{
    Q_UNUSED(type)
    Q_UNUSED(context)
    Q_UNUSED(message)
}

void SentryHandler::setGpu(const SentryGpuInfo &gpu)
{
    m_gpu = gpu;
}

void SentryHandler::setRemovalDiagnostics(bool requested)
{
    m_removalDiagnostics = requested;
}

void SentryHandler::setDecodePaths(const QList<SentryDecodePath> &paths)
{
    m_decodePaths = paths;
}

void SentryHandler::setHardwareProfile(const QVariantMap &attributes)
{
    m_hardwareProfile = attributes;
}

void SentryHandler::addBreadcrumb(const QString &category, const QString &level,
                                  const QString &message) const
{
    Q_UNUSED(category)
    Q_UNUSED(level)
    Q_UNUSED(message)
}

void SentryHandler::capture(const SentryEvent &event) const
{
    Q_UNUSED(event)
}

void SentryHandler::shutdown() const
{
}
