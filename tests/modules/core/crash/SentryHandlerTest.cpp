#include "modules/core/config/ConfigManager.h"
#include "modules/core/crash/HardwareProfile.h"
#include "modules/core/crash/SentryHandler.h"
#include "tests/modules/core/crash/RecordingCrashClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QSettings platformStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("OSTREL"),
                     QStringLiteral("Halvorix"));
}

SentryGpuInfo sampleGpu()
{
    SentryGpuInfo gpu;
    gpu.name = QStringLiteral("Radeon Pro 5500M");
    gpu.memoryBytes = quint64(8) << 30;
    gpu.integrated = false;
    gpu.vendorId = 0x1002;
    gpu.driverVersion = QStringLiteral("23.1");
    gpu.selection = QStringLiteral("saved");
    return gpu;
}

QVariantMap sampleAttributes()
{
    return {
        {QStringLiteral("cpu.arch"), QStringLiteral("x86_64")},
        {QStringLiteral("cpu.cores.logical"), 8},
        {QStringLiteral("display.modes"), QStringList{QStringLiteral("3840x2160@60 x1.5"), QStringLiteral("1920x1080@60 x1")}},
        {QStringLiteral("gpu.vram_mb"), qint64(8192)},
        {QStringLiteral("gpu.integrated"), false},
    };
}

SentryEvent errorEvent(const QString &message)
{
    return SentryEvent{QStringLiteral("graphics"), message, {}, {}, {}, {}, {}};
}

QMessageLogContext logContext(const char *category)
{
    return QMessageLogContext(nullptr, 0, nullptr, category);
}

// Each test gets a fresh profile, its own data folder and its own temporary
// folder, so the client's database folder and report folder can be looked for.
class SentryHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        ASSERT_TRUE(QDir().mkpath(tempDir()));
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tempDir()));
        ConfigManager::setStorageLocationOverride(dataDir());
        platformStore().clear();
        s_sentryHandler = nullptr;
    }

    void TearDown() override
    {
        ConfigManager::setStorageLocationOverride(QString());
        platformStore().clear();
        if (m_oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
    }

    QString dataDir() const { return m_root.filePath(QStringLiteral("data")); }
    QString tempDir() const { return m_root.filePath(QStringLiteral("tmp")); }
    QString reportDir() const { return QDir(dataDir()).filePath(QStringLiteral("crash-reports")); }
    QString databaseDir() const { return QDir(tempDir()).filePath(QStringLiteral("hvx")); }

    // Crash reports on; the hardware-profile consent as given.
    void allowReports(bool hardwareProfile)
    {
        m_config.setAllowCrashReports(true);
        m_config.setAllowHardwareProfile(hardwareProfile);
    }

    QTemporaryDir m_root{QDir(qEnvironmentVariable("HVX_TEST_TMP")).filePath(QStringLiteral("crash-XXXXXX"))};
    QByteArray m_oldTmp;
    ConfigManager m_config;
    std::shared_ptr<CrashRecord> m_record = std::make_shared<CrashRecord>();
};

// Everything a running reporter would pass on, fed to one that must not.
void feedEverything(SentryHandler &handler)
{
    handler.setGpu(sampleGpu());
    handler.setRemovalDiagnostics(true);
    handler.setDecodePaths({{QStringLiteral("h264"), false, 1, QStringLiteral("software")}});
    handler.setHardwareProfile(sampleAttributes());
    handler.capture(errorEvent(QStringLiteral("device lost")));
    handler.captureError(QStringLiteral("device lost"));
    handler.addBreadcrumb(QStringLiteral("gpu"), QStringLiteral("info"), QStringLiteral("headroom ok"));
    handler.messageHandler(QtCriticalMsg, logContext("hvx.core.config"), QStringLiteral("store closed"));
}

TEST_F(SentryHandlerTest, WithoutConsentThereIsNoClientNoFolderAndNothingRecorded)
{
    ASSERT_FALSE(ConfigManager::isCrashReportsConfigured());
    SentryHandler recorded(&m_config, recordingClients(m_record));
    SentryHandler onDisk(&m_config);

    for (SentryHandler *handler : {&recorded, &onDisk}) {
        handler->initialize();
        feedEverything(*handler);
        EXPECT_FALSE(handler->isInitialized());
    }
    // An explicit refusal is the same as no answer.
    m_config.setAllowCrashReports(false);
    recorded.initialize();
    onDisk.initialize();

    EXPECT_TRUE(m_record->empty()) << m_record->calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(reportDir()));
    EXPECT_FALSE(QFileInfo::exists(databaseDir()));
    EXPECT_TRUE(ConfigManager::hardwareProfileSent().isEmpty());
    // The facts are kept for a later start.
    EXPECT_EQ(recorded.gpu().name, sampleGpu().name);
    EXPECT_EQ(recorded.removalDiagnostics(), std::optional<bool>(true));
    EXPECT_EQ(recorded.decodePaths().size(), 1);
    EXPECT_EQ(recorded.hardwareProfile(), sampleAttributes());
}

TEST_F(SentryHandlerTest, ConsentAtConstructionStartsTheClientWithItsOptions)
{
    allowReports(true);
    SentryHandler handler(&m_config, recordingClients(m_record));

    ASSERT_TRUE(handler.isInitialized());
    EXPECT_EQ(m_record->clientsMade, 1);
    // Nothing was handed over yet, so starting sets no tags and sends no profile.
    EXPECT_EQ(m_record->calls, QStringList{QStringLiteral("init")});
    ASSERT_TRUE(m_record->options.has_value());
    const CrashClientOptions &options = *m_record->options;
    EXPECT_TRUE(options.dsn.isEmpty());
    EXPECT_TRUE(options.autoSessionTracking);
    EXPECT_EQ(options.maxBreadcrumbs, 300);
    EXPECT_TRUE(options.symbolizeStacktraces);
    EXPECT_TRUE(options.logsWithAttributes);
    EXPECT_EQ(options.environment, QStringLiteral("production"));
    EXPECT_EQ(QDir(options.databasePath), QDir(databaseDir()));
    EXPECT_TRUE(QFileInfo(databaseDir()).isDir());
    EXPECT_EQ(options.release, QStringLiteral("halvorix@1.0.0"));
    // The recording client stands in for the one that writes reports.
    EXPECT_FALSE(QFileInfo::exists(reportDir()));
}

TEST_F(SentryHandlerTest, ThePlatformClientRecordsInTheDataFolderOnlyWhileRunning)
{
    allowReports(false);
    SentryHandler handler(&m_config);
    ASSERT_TRUE(handler.isInitialized());
    ASSERT_TRUE(QFileInfo(reportDir()).isDir());

    handler.messageHandler(QtWarningMsg, logContext("hvx.core.config"), QStringLiteral("low disk"));
    handler.captureError(QStringLiteral("device lost"));
    const QDir events(QDir(reportDir()).filePath(QStringLiteral("events")));
    EXPECT_EQ(events.entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1);

    handler.shutdown();
    handler.captureError(QStringLiteral("after shutdown"));
    handler.messageHandler(QtWarningMsg, logContext("hvx.core.config"), QStringLiteral("after shutdown"));
    EXPECT_EQ(events.entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1);
    QFile breadcrumbs(QDir(reportDir()).filePath(QStringLiteral("breadcrumbs.jsonl")));
    ASSERT_TRUE(breadcrumbs.open(QIODevice::ReadOnly));
    EXPECT_EQ(breadcrumbs.readAll().count('\n'), 1);
}

TEST_F(SentryHandlerTest, ConsentGivenLaterWaitsForInitializeWhichAppliesWhatWasHandedOver)
{
    SentryHandler handler(&m_config, recordingClients(m_record));
    handler.setGpu(sampleGpu());
    handler.setRemovalDiagnostics(true);
    handler.setDecodePaths({{QStringLiteral("h264"), false, 2, QStringLiteral("native")}});
    handler.setHardwareProfile(sampleAttributes());

    // Both consents switch on (and announce it) without starting anything.
    m_config.setAllowCrashReports(true);
    ASSERT_TRUE(ConfigManager::allowHardwareProfile());
    EXPECT_FALSE(handler.isInitialized());
    EXPECT_TRUE(m_record->empty());

    // As after first-run setup.
    handler.initialize();
    ASSERT_TRUE(handler.isInitialized());
    EXPECT_EQ(m_record->calls, (QStringList{
                                   QStringLiteral("init"),
                                   QStringLiteral("tag gpu.dred=on"),
                                   QStringLiteral("tag decode.h264=native"),
                                   QStringLiteral("tag gpu.decode_tier=2"),
                                   QStringLiteral("context gpu"),
                                   QStringLiteral("tag gpu.selection=saved"),
                                   QStringLiteral("tag gpu.integrated=false"),
                                   QStringLiteral("tag gpu.vendor=0x1002"),
                                   QStringLiteral("tag gpu.driver=23.1"),
                                   QStringLiteral("log hardware profile"),
                               }));

    const QVariantMap gpuContext = m_record->contexts.value(0).second;
    EXPECT_EQ(gpuContext.value(QStringLiteral("name")).toString(), sampleGpu().name);
    EXPECT_EQ(gpuContext.value(QStringLiteral("memory_size")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(gpuContext.value(QStringLiteral("memory_size")).toLongLong(), 8192);
    EXPECT_EQ(gpuContext.value(QStringLiteral("vendor_id")).toString(), QStringLiteral("0x1002"));
    EXPECT_EQ(gpuContext.value(QStringLiteral("driver_version")).toString(), QStringLiteral("23.1"));

    // The attributes reach the client as client values, in key order.
    ASSERT_EQ(m_record->logs.size(), 1);
    const QVariantMap attributes = m_record->logs.at(0).second;
    EXPECT_EQ(attributes.keys(), sampleAttributes().keys());
    EXPECT_EQ(attributes.value(QStringLiteral("cpu.cores.logical")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(attributes.value(QStringLiteral("cpu.cores.logical")).toLongLong(), 8);
    EXPECT_EQ(attributes.value(QStringLiteral("display.modes")).typeId(), QMetaType::QStringList);
    EXPECT_EQ(attributes.value(QStringLiteral("gpu.integrated")).typeId(), QMetaType::Bool);
    EXPECT_EQ(ConfigManager::hardwareProfileSent(), hardwareProfileFingerprint(sampleAttributes(), QStringLiteral("1.0.0")));

    // A later setter re-applies everything that is known.
    m_record->calls.clear();
    handler.setRemovalDiagnostics(false);
    EXPECT_EQ(m_record->calls.value(0), QStringLiteral("tag gpu.dred=off"));
    EXPECT_EQ(m_record->calls.size(), 8);
}

TEST_F(SentryHandlerTest, SettersBeforeAnythingIsKnownSetOnlyWhatIsKnown)
{
    allowReports(false);
    SentryHandler handler(&m_config, recordingClients(m_record));
    m_record->calls.clear();

    handler.setDecodePaths({});
    handler.setRemovalDiagnostics(false);
    SentryGpuInfo unnamed = sampleGpu();
    unnamed.name.clear();
    handler.setGpu(unnamed);

    // No decode tags for an empty list, no GPU context for an adapter without a name.
    EXPECT_EQ(m_record->calls, (QStringList{QStringLiteral("tag gpu.dred=off"), QStringLiteral("tag gpu.dred=off")}));
}

TEST_F(SentryHandlerTest, WithdrawingConsentDoesNotStopARunningClient)
{
    allowReports(true);
    SentryHandler handler(&m_config, recordingClients(m_record));
    ASSERT_TRUE(handler.isInitialized());

    m_config.setAllowCrashReports(false);
    handler.initialize();
    handler.captureError(QStringLiteral("device lost"));
    handler.messageHandler(QtWarningMsg, logContext("hvx.core.config"), QStringLiteral("still here"));

    EXPECT_TRUE(handler.isInitialized());
    EXPECT_EQ(m_record->clientsMade, 1);
    EXPECT_EQ(m_record->calls, (QStringList{QStringLiteral("init"), QStringLiteral("event"), QStringLiteral("breadcrumb")}));
}

TEST_F(SentryHandlerTest, AFailedStartWarnsOnceAndStaysOffForTheRun)
{
    allowReports(true);
    m_record->initResult = -1;

    struct Logged
    {
        QtMsgType type;
        QString category;
        QString message;
    };
    static QList<Logged> logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            logged.append({type, QString::fromUtf8(context.category), message});
        });
    SentryHandler handler(&m_config, recordingClients(m_record));
    handler.initialize();
    qInstallMessageHandler(previous);

    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.at(0).type, QtWarningMsg);
    EXPECT_EQ(logged.at(0).category, QStringLiteral("default"));
    EXPECT_EQ(logged.at(0).message, QStringLiteral("Sentry failed to initialize; crash reports are off for this run"));

    feedEverything(handler);
    EXPECT_FALSE(handler.isInitialized());
    EXPECT_EQ(m_record->clientsMade, 1);
    EXPECT_EQ(m_record->calls, QStringList{QStringLiteral("init")});
    EXPECT_TRUE(ConfigManager::hardwareProfileSent().isEmpty());
}

TEST_F(SentryHandlerTest, TheHardwareProfileIsSentOncePerFingerprint)
{
    allowReports(true);
    auto sends = [this] { return m_record->calls.count(QStringLiteral("log hardware profile")); };
    {
        SentryHandler handler(&m_config, recordingClients(m_record));
        handler.setHardwareProfile(sampleAttributes());
        handler.setHardwareProfile(sampleAttributes());
        EXPECT_EQ(sends(), 1);
    }
    {
        // The next run of the program has sent it already.
        SentryHandler handler(&m_config, recordingClients(m_record));
        handler.setHardwareProfile(sampleAttributes());
        EXPECT_EQ(sends(), 1);

        QVariantMap changed = sampleAttributes();
        changed.insert(QStringLiteral("ram.gb"), 32);
        handler.setHardwareProfile(changed);
        handler.setHardwareProfile(changed);
        EXPECT_EQ(sends(), 2);
        EXPECT_EQ(m_record->logs.last().second.value(QStringLiteral("ram.gb")).toLongLong(), 32);
    }
    {
        // A new version of the program sends the same profile once more.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1"));
        SentryHandler handler(&m_config, recordingClients(m_record));
        handler.setHardwareProfile(sampleAttributes());
        handler.setHardwareProfile(sampleAttributes());
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        EXPECT_EQ(sends(), 3);
        EXPECT_EQ(m_record->options->release, QStringLiteral("halvorix@1.0.1"));
    }
}

TEST_F(SentryHandlerTest, TheHardwareProfileFollowsItsOwnConsentAndIsRetriedUntilTaken)
{
    allowReports(false);
    SentryHandler handler(&m_config, recordingClients(m_record));
    auto sends = [this] { return m_record->calls.count(QStringLiteral("log hardware profile")); };

    handler.setHardwareProfile(sampleAttributes());
    EXPECT_EQ(sends(), 0);

    // Refused by the client: not recorded as sent, tried again on the next trigger.
    m_record->logInfoResult = 1;
    m_config.setAllowHardwareProfile(true);
    EXPECT_EQ(sends(), 1);
    EXPECT_TRUE(ConfigManager::hardwareProfileSent().isEmpty());

    m_record->logInfoResult = 0;
    handler.setHardwareProfile(sampleAttributes());
    EXPECT_EQ(sends(), 2);
    EXPECT_FALSE(ConfigManager::hardwareProfileSent().isEmpty());

    // Switched off, a changed profile is not sent.
    m_config.setAllowHardwareProfile(false);
    QVariantMap changed = sampleAttributes();
    changed.insert(QStringLiteral("ram.gb"), 64);
    handler.setHardwareProfile(changed);
    EXPECT_EQ(sends(), 2);
    // Switched on again, it goes at once.
    m_config.setAllowHardwareProfile(true);
    EXPECT_EQ(sends(), 3);

    // An empty profile is never sent.
    handler.setHardwareProfile({});
    EXPECT_EQ(sends(), 3);
}

TEST_F(SentryHandlerTest, CaptureSendsAnErrorWithItsOwnScope)
{
    allowReports(false);
    SentryHandler handler(&m_config, recordingClients(m_record));

    SentryEvent event;
    event.logger = QStringLiteral("graphics");
    event.message = QStringLiteral("Graphics failure (window): hung");
    event.tags = {{QStringLiteral("gpu.dred"), QStringLiteral("attached")},
                  {QStringLiteral("device.removed_reason"), QStringLiteral("hung")}};
    event.contextName = QStringLiteral("gpu_headroom");
    event.context = {
        {QStringLiteral("flag"), true},
        {QStringLiteral("int"), -3},
        {QStringLiteral("uint"), 7u},
        {QStringLiteral("long"), qint64(1) << 40},
        {QStringLiteral("ulong"), quint64(5)},
        {QStringLiteral("double"), 1.5},
        {QStringLiteral("list"), QStringList{QStringLiteral("a: 1.5 ms @ 60")}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("inner"), 9u}}},
        {QStringLiteral("size"), QSize(3, 4)},
        {QStringLiteral("text"), QStringLiteral("busy")},
    };
    event.attachmentName = QStringLiteral("dred.txt");
    event.attachment = QByteArrayLiteral("breadcrumbs of the device");
    handler.capture(event);

    ASSERT_EQ(m_record->events.size(), 1);
    const auto &[sent, scope] = m_record->events.at(0);
    EXPECT_EQ(sent.level, CrashLevel::Error);
    EXPECT_EQ(sent.logger, event.logger);
    EXPECT_EQ(sent.message, event.message);
    EXPECT_EQ(scope.tags, event.tags);
    ASSERT_EQ(scope.contexts.size(), 1);
    EXPECT_EQ(scope.contexts.at(0).first, QStringLiteral("gpu_headroom"));
    const QVariantMap context = scope.contexts.at(0).second;

    struct ValueCase
    {
        const char *key;
        QMetaType::Type type;
        QVariant value;
    };
    const ValueCase cases[] = {
        {"flag", QMetaType::Bool, true},
        {"int", QMetaType::LongLong, qint64(-3)},
        {"uint", QMetaType::LongLong, qint64(7)},
        {"long", QMetaType::LongLong, qint64(1) << 40},
        {"ulong", QMetaType::LongLong, qint64(5)},
        {"double", QMetaType::Double, 1.5},
        {"list", QMetaType::QStringList, QStringList{QStringLiteral("a: 1.5 ms @ 60")}},
        {"nested", QMetaType::QVariantMap, QVariantMap{{QStringLiteral("inner"), qint64(9)}}},
        // Anything else goes as its text; a size has none.
        {"size", QMetaType::QString, QString()},
        {"text", QMetaType::QString, QStringLiteral("busy")},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant value = context.value(QString::fromLatin1(c.key));
        EXPECT_EQ(value.typeId(), c.type);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(context.value(QStringLiteral("nested")).toMap().value(QStringLiteral("inner")).typeId(),
              QMetaType::LongLong);
    ASSERT_EQ(scope.attachments.size(), 1);
    EXPECT_EQ(scope.attachments.at(0).fileName, QStringLiteral("dred.txt"));
    EXPECT_EQ(scope.attachments.at(0).bytes, event.attachment);
}

TEST_F(SentryHandlerTest, AnEventWithoutContextOrAttachmentCarriesNone)
{
    allowReports(false);
    SentryHandler handler(&m_config, recordingClients(m_record));

    SentryEvent event = errorEvent(QStringLiteral("plain"));
    event.context = {{QStringLiteral("ignored"), 1}}; // no name: not sent
    event.attachmentName = QStringLiteral("empty.txt"); // no bytes: not sent
    handler.capture(event);
    handler.captureError(QStringLiteral("device lost"));

    ASSERT_EQ(m_record->events.size(), 2);
    for (const auto &[sent, scope] : m_record->events) {
        EXPECT_EQ(sent.logger, QStringLiteral("graphics"));
        EXPECT_TRUE(scope.tags.isEmpty());
        EXPECT_TRUE(scope.contexts.isEmpty());
        EXPECT_TRUE(scope.attachments.isEmpty());
    }
    EXPECT_EQ(m_record->events.at(1).first.message, QStringLiteral("device lost"));
}

struct BreadcrumbCase
{
    QtMsgType type;
    const char *category;
    const char *level; // null: no breadcrumb
};

TEST_F(SentryHandlerTest, LogMessagesBecomeBreadcrumbsByTheFilterRule)
{
    allowReports(false);
    SentryHandler handler(&m_config, recordingClients(m_record));

    const BreadcrumbCase cases[] = {
        {QtDebugMsg, "hvx.core.config", nullptr},
        {QtDebugMsg, nullptr, nullptr},
        {QtInfoMsg, "hvx.core.config", "info"},
        {QtWarningMsg, "default", "warning"},
        {QtCriticalMsg, nullptr, "error"},
        {QtFatalMsg, "svl.video.gpu", "fatal"},
        {QtInfoMsg, "hvx.av.ffmpeg", nullptr},
        {QtWarningMsg, "hvx.av.ffmpeg", nullptr},
        {QtCriticalMsg, "hvx.av.ffmpeg", "error"},
        {QtFatalMsg, "hvx.av.ffmpeg", "fatal"},
        // Only that exact category is filtered.
        {QtWarningMsg, "hvx.av.ffmpeg.decoder", "warning"},
        {QtWarningMsg, "hvx.av", "warning"},
    };
    for (const BreadcrumbCase &c : cases) {
        SCOPED_TRACE(std::string(c.category ? c.category : "(none)") + " " + std::to_string(int(c.type)));
        EXPECT_EQ(sentryKeepsLogBreadcrumb(c.type, c.category), c.level != nullptr);

        m_record->breadcrumbs.clear();
        handler.messageHandler(c.type, logContext(c.category), QStringLiteral("[tag] text"));
        if (!c.level) {
            EXPECT_TRUE(m_record->breadcrumbs.isEmpty());
            continue;
        }
        ASSERT_EQ(m_record->breadcrumbs.size(), 1);
        const CrashBreadcrumb &breadcrumb = m_record->breadcrumbs.at(0);
        EXPECT_EQ(breadcrumb.type, QStringLiteral("log"));
        EXPECT_EQ(breadcrumb.message, QStringLiteral("[tag] text"));
        EXPECT_TRUE(breadcrumb.category.isEmpty());
        EXPECT_EQ(breadcrumb.level, QString::fromLatin1(c.level));
    }

    m_record->breadcrumbs.clear();
    handler.addBreadcrumb(QStringLiteral("gpu"), QStringLiteral("warning"), QStringLiteral("headroom low"));
    ASSERT_EQ(m_record->breadcrumbs.size(), 1);
    EXPECT_EQ(m_record->breadcrumbs.at(0).type, QStringLiteral("default"));
    EXPECT_EQ(m_record->breadcrumbs.at(0).category, QStringLiteral("gpu"));
    EXPECT_EQ(m_record->breadcrumbs.at(0).level, QStringLiteral("warning"));
    EXPECT_EQ(m_record->breadcrumbs.at(0).message, QStringLiteral("headroom low"));
}

TEST_F(SentryHandlerTest, ShutdownClosesOnceAndForGood)
{
    allowReports(false);
    {
        SentryHandler handler(&m_config, recordingClients(m_record));
        handler.shutdown();
        handler.shutdown();
        EXPECT_FALSE(handler.isInitialized());
        feedEverything(handler);
        handler.initialize();
        EXPECT_EQ(m_record->clientsMade, 1);
    }
    EXPECT_EQ(m_record->calls, (QStringList{QStringLiteral("init"), QStringLiteral("close")}));

    // Without shutdown the destructor closes the client.
    m_record->calls.clear();
    { SentryHandler handler(&m_config, recordingClients(m_record)); }
    EXPECT_EQ(m_record->calls, (QStringList{QStringLiteral("init"), QStringLiteral("close")}));
}

TEST_F(SentryHandlerTest, WithoutAConfigurationManagerNothingStarts)
{
    allowReports(true);
    SentryHandler handler(nullptr, recordingClients(m_record));
    handler.initialize();
    EXPECT_FALSE(handler.isInitialized());
    EXPECT_TRUE(m_record->empty());
}

TEST(SentryHandlerPointer, DestructorClearsTheProcessPointerOnlyForItself)
{
    auto *first = new SentryHandler(nullptr);
    SentryHandler second(nullptr);
    s_sentryHandler = &second;
    delete first;
    EXPECT_EQ(s_sentryHandler, &second);
}

TEST(SentryHandlerPointer, DestructorClearsTheProcessPointer)
{
    {
        SentryHandler handler(nullptr);
        s_sentryHandler = &handler;
    }
    EXPECT_EQ(s_sentryHandler, nullptr);
}

} // namespace
