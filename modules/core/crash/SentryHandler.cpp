#include "modules/core/crash/SentryHandler.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/crash/CrashClient.h"
#include "modules/core/crash/FileCrashClient.h"
#include "modules/core/crash/HardwareProfile.h"

#include <QCoreApplication>
#include <QDir>

SentryHandler *s_sentryHandler = nullptr;

namespace {

// Chosen when the program is built (HVX_CRASH_REPORT_DSN); empty unless the
// build names the organisation's own project.
const QString kDsn = QStringLiteral(HVX_CRASH_REPORT_DSN);
constexpr int kMaxBreadcrumbs = 300;

std::unique_ptr<CrashClient> makeFileClient()
{
    return std::make_unique<FileCrashClient>(
        QDir(ConfigManager::storageLocation()).filePath(QStringLiteral("crash-reports")));
}

QString applicationVersion()
{
    return QCoreApplication::applicationVersion();
}

QVariantMap clientObject(const QVariantMap &map);

// Contexts and attributes reach the client as its own value kinds only.
QVariant clientValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QVariant::fromValue<qint64>(qint64(value.toULongLong()));
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QVariantMap:
        return clientObject(value.toMap());
    default:
        return value.toString();
    }
}

QVariantMap clientObject(const QVariantMap &map)
{
    QVariantMap object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), clientValue(it.value()));
    return object;
}

QString breadcrumbLevel(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("error");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    case QtDebugMsg:
        break;
    }
    return QStringLiteral("debug");
}

} // namespace

SentryHandler::SentryHandler(ConfigManager *config, QObject *parent)
    : SentryHandler(config, makeFileClient, parent)
{
}

SentryHandler::SentryHandler(ConfigManager *config, ClientFactory makeClient, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_makeClient(std::move(makeClient))
{
    if (m_config)
        connect(m_config, &ConfigManager::allowHardwareProfileChanged, this, &SentryHandler::sendHardwareProfile);
    initialize();
}

SentryHandler::~SentryHandler()
{
    shutdown();
    if (s_sentryHandler == this)
        s_sentryHandler = nullptr;
}

void SentryHandler::initialize()
{
    if (m_state.load(std::memory_order_acquire) != State::NotStarted || !m_config)
        return;
    if (!ConfigManager::allowCrashReports())
        return;

    CrashClientOptions options;
    options.dsn = kDsn;
    options.autoSessionTracking = true;
    options.maxBreadcrumbs = kMaxBreadcrumbs;
    options.symbolizeStacktraces = true;
    options.logsWithAttributes = true;
    options.environment = QStringLiteral("production");
    const QString database = QDir::temp().filePath(QStringLiteral("hvx"));
    QDir().mkpath(database); // the client copes with a folder it cannot use
    options.databasePath = database;
    options.release = QStringLiteral("halvorix@%1").arg(applicationVersion());

    std::unique_ptr<CrashClient> client = m_makeClient ? m_makeClient() : nullptr;
    if (!client || client->init(options) != 0) {
        m_state.store(State::Failed, std::memory_order_release);
        qWarning("Sentry failed to initialize; crash reports are off for this run");
        return;
    }
    m_client = std::move(client);
    m_state.store(State::Running, std::memory_order_release);
    applyGpu();
    sendHardwareProfile();
}

void SentryHandler::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!running() || !sentryKeepsLogBreadcrumb(type, context.category))
        return;
    m_client->addBreadcrumb({QStringLiteral("log"), message, QString(), breadcrumbLevel(type)});
}

void SentryHandler::setGpu(const SentryGpuInfo &gpu)
{
    m_gpu = gpu;
    applyGpu();
}

void SentryHandler::setRemovalDiagnostics(bool requested)
{
    m_removalDiagnostics = requested;
    applyGpu();
}

void SentryHandler::setDecodePaths(const QList<SentryDecodePath> &paths)
{
    m_decodePaths = paths;
    applyGpu();
}

void SentryHandler::setHardwareProfile(const QVariantMap &attributes)
{
    m_hardwareProfile = attributes;
    sendHardwareProfile();
}

void SentryHandler::addBreadcrumb(const QString &category, const QString &level, const QString &message) const
{
    if (running())
        m_client->addBreadcrumb({QStringLiteral("default"), message, category, level});
}

void SentryHandler::capture(const SentryEvent &event) const
{
    if (!running())
        return;
    CrashScope scope;
    scope.tags = event.tags;
    if (!event.contextName.isEmpty())
        scope.contexts.append({event.contextName, clientObject(event.context)});
    if (!event.attachment.isEmpty())
        scope.attachments.append({event.attachmentName, event.attachment});
    m_client->captureEvent({CrashLevel::Error, event.logger, event.message}, scope);
}

void SentryHandler::captureError(const QString &message) const
{
    capture(SentryEvent{QStringLiteral("graphics"), message, {}, {}, {}, {}, {}});
}

void SentryHandler::shutdown() const
{
    // Closed for good: a second shutdown, or the destructor after it, must
    // not close the client again, and initialize() must not start a new one
    // while other threads may still hold the old one.
    if (m_state.exchange(State::Closed, std::memory_order_acq_rel) == State::Running)
        m_client->close();
}

void SentryHandler::applyGpu()
{
    if (!running())
        return;
    if (m_removalDiagnostics)
        m_client->setTag(QStringLiteral("gpu.dred"), *m_removalDiagnostics ? QStringLiteral("on") : QStringLiteral("off"));
    for (const auto &[key, value] : sentryDecodeTags(m_decodePaths))
        m_client->setTag(key, value);
    if (!m_gpu.name.isEmpty()) {
        m_client->setContext(QStringLiteral("gpu"), clientObject(sentryGpuContext(m_gpu)));
        for (const auto &[key, value] : sentryGpuTags(m_gpu))
            m_client->setTag(key, value);
    }
}

void SentryHandler::sendHardwareProfile()
{
    if (!running() || m_hardwareProfile.isEmpty() || !ConfigManager::allowHardwareProfile())
        return;
    const QString fingerprint = hardwareProfileFingerprint(m_hardwareProfile, applicationVersion());
    if (fingerprint == ConfigManager::hardwareProfileSent())
        return;
    // Only a profile the client took counts as sent; any other is tried
    // again on the next trigger.
    if (m_client->logInfo(QStringLiteral("hardware profile"), clientObject(m_hardwareProfile)) == 0)
        ConfigManager::setHardwareProfileSent(fingerprint);
}
