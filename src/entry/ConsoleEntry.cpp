#include "src/entry/ConsoleEntry.h"

#include "engine/gpu/GpuSelection.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/config/DataDirArgument.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/crash/HardwareProfile.h"
#include "modules/core/crash/SentryHandler.h"
#include "modules/core/crash/SentryTypes.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/video/runtime/GpuHealth.h"
#include "modules/video/runtime/GpuHealthForeign.h"
#include "modules/video/runtime/GraphicsFailureGuard.h"
#include "modules/video/runtime/GraphicsFailureReport.h"
#include "modules/video/runtime/GraphicsSetup.h"
#include "modules/video/runtime/RemovalDiagnostics.h"
#include "modules/video/runtime/VideoGpuLogging.h"
#include "modules/video/runtime/VideoTelemetry.h"
#include "platform/DisplayLossGuard.h"
#include "platform/GraphicsAlert.h"
#include "platform/InstanceLock.h"
#include "platform/QuitSignals.h"
#include "platform/ReducedMotion.h"
#include "src/StartupManager.h"
#include "src/entry/BuiltInFonts.h"
#include "src/startup/StartupProgress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>
#include <optional>

#include "src/entry/MainWindowPlugins.h"
Q_IMPORT_QML_PLUGIN(App_ThemePlugin)
Q_IMPORT_QML_PLUGIN(App_ControlsPlugin)

namespace {

QIcon makeWindowIcon()
{
    QIcon icon(QStringLiteral(":/assets/icons/logo.ico"));
    if (icon.isNull()) {
        icon = QIcon(QStringLiteral(":/assets/icons/logo.png"));
        icon.addFile(QStringLiteral(":/assets/icons/logo64.png"));
    }
    return icon;
}

// Marks every window that has a quit protocol as confirmed, so a quit the
// program asks for itself is never held up by a window's quit question.
void confirmQuitOnWindows(QQmlApplicationEngine &engine)
{
    for (QObject *root : engine.rootObjects()) {
        if (root && root->property("quitConfirmed").isValid())
            root->setProperty("quitConfirmed", true);
    }
}

QUrl document(const ConsoleOptions &options, const QString &name)
{
    return options.documentBase.resolved(QUrl(name + QStringLiteral(".qml")));
}

// A start that may not use its data folder says why on standard error and,
// where an operator can see it, in the alert window; nothing in the folder
// is touched.
void refuseStart(const ConsoleOptions &options, const QString &reason)
{
    // Ends the alert on a quit request from outside, so a service manager
    // can still stop a start that waits for an answer.
    QuitSignals quitSignals([](int) {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            window->close();
    });
    const QString text = QStringLiteral("Halvorix: ") + reason;
    qCritical().noquote() << text;
    if (hasDisplay()) {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        showGraphicsAlert(&engine, document(options, QStringLiteral("GraphicsAlert")),
                          QCoreApplication::applicationName(), text);
    }
}

// Takes the data folder for this console before anything opens, creates or
// writes a file in it. Null when the start must end.
std::unique_ptr<InstanceLock> lockDataFolder(const ConsoleOptions &options)
{
    const QString folder = ConfigManager::storageLocation();
    if (!QDir().mkpath(folder)) {
        refuseStart(options, QStringLiteral("cannot create the data folder %1").arg(folder));
        return nullptr;
    }
    auto lock = std::make_unique<InstanceLock>(folder);
    switch (lock->take()) {
    case InstanceLock::Result::Taken:
        return lock;
    case InstanceLock::Result::InUse:
        refuseStart(options, QStringLiteral("another console is already using the data folder %1").arg(folder));
        return nullptr;
    case InstanceLock::Result::Failed:
        break;
    }
    refuseStart(options, QStringLiteral("the data folder %1 is not writable").arg(folder));
    return nullptr;
}

} // namespace

int runConsole(QGuiApplication &app, const ConsoleOptions &options)
{
    // First made, last gone: a display lost at any point of the run, the
    // teardown included, ends the console plainly instead of in a crash.
    const DisplayLossGuard displayLoss;
    QElapsedTimer sinceStart;
    sinceStart.start();

    // 2-4. The graphics device is settled before anything else touches it.
    const RemovalDiagnostics diagnostics =
        requestRemovalDiagnostics(app.arguments(), ConfigManager::gpuRemovalDiagnostics());
    const int diagnosticsFlags = diagnostics.flags();
    std::optional<gpu::AdapterLuid> savedAdapter;
    if (const auto saved = ConfigManager::preferredGpuAdapter())
        savedAdapter = gpu::AdapterLuid{saved->first, saved->second};
    gpu::selectGpuAdapter(savedAdapter);
    if (diagnosticsFlags & RemovalDiagnostics::EnabledBit)
        gpu::sharedVideoDevice();
    video::selectGraphicsApi();

    // 5.
    QCoreApplication::setOrganizationName(QStringLiteral("OSTREL Solutions"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorix"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    // 6.
    auto dataDir = std::make_unique<DataDirResult>(core::resolveDataDirArgument(app.arguments()));
    if (!dataDir->error.isEmpty()) {
        qCritical().noquote() << QStringLiteral("Halvorix: ") + dataDir->error;
        return 1;
    }
    if (dataDir->present)
        ConfigManager::setStorageLocationOverride(dataDir->folder);
    auto instanceLock = lockDataFolder(options);
    if (!instanceLock)
        return 1;

    // 7-8.
    auto icon = std::make_unique<QIcon>(makeWindowIcon());
    app.setWindowIcon(*icon);
    registerBuiltInFonts();

    int exitCode = 0;
    bool relaunch = false;
    // Made at step 11; the graphics-failure handler may run before it exists.
    std::unique_ptr<QQmlApplicationEngine> engine;

    // 9.
    auto guard = std::make_unique<GraphicsFailureGuard>();
    guard->install();
    QObject::connect(
        guard.get(), &GraphicsFailureGuard::graphicsFailed, &app,
        [&](const QString &reason) {
            const QString shown = reportGraphicsFailure(QStringLiteral("scene graph"), reason);
            const QString message =
                QCoreApplication::translate("main",
                                            "The graphics device stopped responding (%1). Video output "
                                            "has stopped.\n\nClick OK to restart Halvorix.")
                    .arg(shown);
            if (!showGraphicsAlert(engine.get(), document(options, QStringLiteral("GraphicsAlert")),
                                   QCoreApplication::applicationName(), message)) {
                qCCritical(svlVideoGpu).noquote() << message;
            }
            // The new instance starts only after this one has torn down, so
            // two instances never write the stores at the same time.
            relaunch = true;
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);

    // 10.
    auto progress = std::make_unique<StartupProgress>(prefersReducedMotion());
    bool firstFrameLogged = false;
    QObject::connect(progress.get(), &StartupProgress::changed, progress.get(), [&] {
        if (!firstFrameLogged && progress->phase() == StartupProgress::Ready) {
            firstFrameLogged = true;
            qCInfo(svlCoreConfig).noquote()
                << QStringLiteral("First window drawn %1 ms after start").arg(sinceStart.elapsed());
        }
    });

    // 6 (flags) and 11.
    bool windowRequested = false;
    auto lastUiWarning = std::make_unique<QString>();
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(engine.get(), &QQmlEngine::warnings, &app, [&](const QList<QQmlError> &warnings) {
        if (!warnings.isEmpty())
            *lastUiWarning = warnings.first().toString();
    });
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreationFailed, &app,
        [&](const QUrl &) {
            if (!windowRequested)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);

    // 12.
    engine->setInitialProperties({{QStringLiteral("progress"), QVariant::fromValue<QObject *>(progress.get())}});
    engine->load(document(options, QStringLiteral("Splash")));
    engine->setInitialProperties({});
    QObject *splash = engine->rootObjects().isEmpty() ? nullptr : engine->rootObjects().first();

    // Outside requests to end the program (service stop, Ctrl+C) count as a
    // confirmed quit: windows close without asking and teardown runs in full.
    // Installed before the start-up manager opens the stores, which may wait
    // minutes for another process: a request meanwhile is acted on once the
    // event loop runs, instead of killing the process mid-way.
    auto quitSignals = std::make_unique<QuitSignals>([&](int) {
        confirmQuitOnWindows(*engine);
        QCoreApplication::quit();
    });

    // 13.
    auto startup = std::make_unique<StartupManager>(progress.get());
    if (options.startupMade)
        options.startupMade(*startup);

    // 14.
    auto selection = std::make_unique<std::optional<gpu::GpuSelection>>(gpu::gpuSelection());
    auto hostProfile = std::make_unique<HardwareProfile>(collectHostProfile());
    SentryHandler *const sentry = s_sentryHandler;
    if (selection->has_value()) {
        const SentryGpuInfo gpuInfo = video::sentryGpuInfo(**selection);
        hostProfile->gpu = gpuInfo;
        const QVariantMap context = sentryGpuContext(gpuInfo);
        qCInfo(svlVideoGpu).noquote()
            << QStringLiteral("GPU: %1 (%2 MB dedicated, %3, vendor %4, driver %5), selection %6")
                   .arg(gpuInfo.name)
                   .arg(gpuInfo.memoryBytes >> 20)
                   .arg(gpuInfo.integrated ? QStringLiteral("integrated") : QStringLiteral("discrete"))
                   .arg(context.value(QStringLiteral("vendor_id")).toString(), gpuInfo.driverVersion,
                        gpuInfo.selection);
        if (sentry)
            sentry->setGpu(gpuInfo);
    }

    // 15.
    if (diagnosticsFlags & RemovalDiagnostics::RequestedBit) {
        qCInfo(svlVideoGpu).noquote()
            << ((diagnosticsFlags & RemovalDiagnostics::EnabledBit)
                    ? QStringLiteral("removal diagnostics (DRED) are on")
                    : QStringLiteral("removal diagnostics (DRED) were requested but are unavailable"));
    }
    if (sentry)
        sentry->setRemovalDiagnostics(diagnosticsFlags & RemovalDiagnostics::RequestedBit);

    // 16.
    hostProfile->otherGpus = video::otherGpuNames(*selection);
    const QList<SentryDecodePath> decodePaths = video::decodePaths();
    hostProfile->decodePaths = decodePaths;
    if (!decodePaths.isEmpty()) {
        QStringList tags;
        for (const auto &[key, value] : sentryDecodeTags(decodePaths))
            tags << key + QLatin1Char('=') + value;
        qCInfo(svlVideoGpu).noquote() << QStringLiteral("decode paths: %1").arg(tags.join(QLatin1Char(' ')));
    }

    // 17.
    if (sentry) {
        sentry->setDecodePaths(decodePaths);
        sentry->setHardwareProfile(hardwareProfileAttributes(*hostProfile));
    }

    // 18-19.
    auto gpuHealth = std::make_unique<GpuHealth>(*selection);
    GpuHealthForeign::s_instance = gpuHealth.get();
    qmlRegisterSingletonInstance("App.Core", 1, 0, "StartupManager", startup.get());

    // 20.
    if (!splash) {
        exitCode = -1;
    } else {
        splash->setProperty("coreReady", true);
        QTimer::singleShot(0, startup.get(), &StartupManager::start);

        QObject::connect(startup.get(), &StartupManager::showSetup, startup.get(), [&] {
            const qsizetype n = engine->rootObjects().size();
            windowRequested = true;
            engine->setInitialProperties(
                {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(startup->setupFlow())},
                 {QStringLiteral("startup"), QVariant::fromValue<QObject *>(startup.get())},
                 {QStringLiteral("reducedMotion"), progress->reducedMotion()}});
            engine->load(document(options, QStringLiteral("SetupFlow")));
            engine->setInitialProperties({});
            const auto roots = engine->rootObjects();
            auto *window = n < roots.size() ? qobject_cast<QQuickWindow *>(roots.at(n)) : nullptr;
            if (window) {
                QObject::connect(window, &QQuickWindow::frameSwapped, progress.get(),
                                 &StartupProgress::markReady,
                                 Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
                QObject::connect(window, SIGNAL(dismissed()), window, SLOT(deleteLater()));
            } else {
                progress->fail(QCoreApplication::translate("main", "The setup window could not open"),
                               *lastUiWarning);
            }
        });

        QObject::connect(startup.get(), &StartupManager::loadMainWindow, startup.get(), [&] {
            engine->rootContext()->setContextProperty(QStringLiteral("overlayRenderer"),
                                                      startup->initSequence()->overlayRenderer());
            const qsizetype n = engine->rootObjects().size();
            windowRequested = true;
            engine->load(document(options, QStringLiteral("Main")));
            const auto roots = engine->rootObjects();
            auto *window = n < roots.size() ? qobject_cast<QQuickWindow *>(roots.at(n)) : nullptr;
            if (window) {
                video::applySelectedGpuAdapter(window);
                QObject::connect(window, &QQuickWindow::frameSwapped, progress.get(),
                                 &StartupProgress::markReady,
                                 Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            } else if (progress->phase() == StartupProgress::Ready) {
                QCoreApplication::exit(-1);
            } else {
                progress->fail(QCoreApplication::translate("main", "The main window could not open"),
                               *lastUiWarning);
            }
        });

        exitCode = app.exec();

        // 21.
        qDeleteAll(engine->rootObjects());
        if (sentry)
            sentry->shutdown();
    }

    // Teardown, in the fixed order.
    quitSignals.reset();
    GpuHealthForeign::s_instance = nullptr;
    gpuHealth.reset();
    hostProfile.reset();
    selection.reset();
    startup.reset();
    engine.reset();
    lastUiWarning.reset();
    progress.reset();
    guard.reset();
    icon.reset();
    dataDir.reset();
    // Last: the stores are closed and every pending save is written, so the
    // next console may have the folder.
    instanceLock.reset();

    // A successor starts only now, so two consoles never overlap on the
    // folder, the stores or the devices.
    if (relaunch)
        QProcess::startDetached(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    CoreManager::startRequestedSuccessor();
    return exitCode;
}
