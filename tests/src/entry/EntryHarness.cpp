// Runs the console in-process and reports which windows it opened, so the
// entry tests can check the window sequence from outside. The console's own
// arguments pass through unchanged; HVX_HARNESS_DOCUMENTS replaces the window
// documents' folder. Once the main window has drawn a frame, the harness
// sends itself SIGTERM, as a service manager would; with
// HVX_HARNESS_RESTART_WITH set it asks the core manager for a restart
// instead, and the successor is that program, started through the core
// manager's process starter, which first reports whether the data folder
// and the stores are free by then. The main window's title is reported too,
// and with HVX_HARNESS_SHOTS naming a folder the main window is drawn there
// at two screen sizes before the harness ends it. The key image style the
// window handed to external control is reported, and then whether the
// outputs strip, once opened, shows its panel.

#include "modules/control/runtime/ControlManager.h"
#include "modules/control/runtime/ControlRuntimeForeign.h"
#include "modules/core/config/ConfigManager.h"
#include "platform/InstanceLock.h"
#include "src/appcore/CoreManagerForeign.h"
#include "src/entry/ConsoleEntry.h"

#include <QDir>
#include <QGuiApplication>
#include <QEventLoop>
#include <QImage>
#include <QLockFile>
#include <QPlatformSurfaceEvent>
#include <QProcess>
#include <QQuickWindow>
#include <QSet>
#include <QSqlDatabase>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>

namespace {

QString documentName(const QObject *window)
{
    // Windows built from documents have class names like "Splash_QMLTYPE_3".
    return QString::fromLatin1(window->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
}

class WindowWatcher : public QObject
{
public:
    explicit WindowWatcher(std::function<void(QQuickWindow *)> onWindow)
        : m_onWindow(std::move(onWindow))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface
            && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                   == QPlatformSurfaceEvent::SurfaceCreated) {
            if (auto *quick = qobject_cast<QQuickWindow *>(watched))
                m_onWindow(quick);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QQuickWindow *)> m_onWindow;
};

// Starts the successor of a restart once the console has ended, and says
// what it found at that moment.
CoreManager::ProcessStarter successorStarter(const QString &successor)
{
    return [successor](const QString &, const QStringList &arguments, const QString &workingDirectory) {
        QLockFile probe(QDir(ConfigManager::storageLocation()).filePath(QLatin1String(InstanceLock::kFileName)));
        const bool folderFree = probe.tryLock(0);
        probe.unlock();
        const bool storesClosed = QSqlDatabase::connectionNames().isEmpty();
        std::fprintf(stderr, "harness: successor starts with the data folder %s and the stores %s\n",
                     folderFree ? "free" : "held", storesClosed ? "closed" : "open");
        // Its output would keep the test's pipes open after the harness ended.
        QProcess process;
        process.setProgram(successor);
        process.setArguments(arguments);
        process.setWorkingDirectory(workingDirectory);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        const bool started = process.startDetached(&pid);
        std::fprintf(stderr, "harness: successor pid %lld\n", started ? static_cast<long long>(pid) : -1LL);
        return started;
    };
}

// Without a window manager nothing maximises the window: the sizes are set
// here, as a screen of that size would give them.
void saveScreenshots(QQuickWindow *window, const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QSize sizes[] = {QSize(1920, 1080), QSize(1366, 768)};
    for (const QSize &size : sizes) {
        window->setVisibility(QWindow::Windowed);
        // The display resizes the surface asynchronously: a frame drawn after
        // the request is the first one at the new size.
        bool drawn = false;
        const QMetaObject::Connection frames =
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
        window->setGeometry(QRect(QPoint(0, 0), size));
        window->requestUpdate();
        for (int turn = 0; turn < 400 && !drawn; ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(frames);
        const QImage image = window->grabWindow();
        const QString path =
            QDir(folder).filePath(QStringLiteral("main-%1x%2.png").arg(size.width()).arg(size.height()));
        const bool saved = image.save(path);
        std::fprintf(stderr, "harness: screenshot %s %s\n", qPrintable(path), saved ? "saved" : "failed");
    }
}

// Opens the strip as the operator's toggle does (the choice is stored in
// the run's own profile) and says whether it shows its panel.
void reportOpenStrip(QQuickWindow *window)
{
    QMetaObject::invokeMethod(window, "setStripOpen", Q_ARG(QVariant, true));
    const QObject *strip = window->findChild<QObject *>(QStringLiteral("outputsStrip"));
    const bool shown = strip && strip->property("item").value<QObject *>();
    std::fprintf(stderr, "harness: open strip %s\n", shown ? "shows its panel" : "is empty");
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);

    ConsoleOptions options;
    const QByteArray documents = qgetenv("HVX_HARNESS_DOCUMENTS");
    if (!documents.isEmpty())
        options.documentBase = QUrl::fromLocalFile(QString::fromLocal8Bit(documents) + QLatin1Char('/'));

    // Windows are reported in the order they get their platform surface,
    // which for these documents is the order in which they were opened.
    QSet<QObject *> seen;
    bool terminating = false;
    WindowWatcher watcher([&](QQuickWindow *quick) {
        if (seen.contains(quick))
            return;
        seen.insert(quick);
        const QString name = documentName(quick);
        std::fprintf(stderr, "harness: window %s\n", qPrintable(name));
        if (name != QLatin1String("Main"))
            return;
        QObject::connect(quick, &QQuickWindow::frameSwapped, &app, [&, quick] {
            if (terminating)
                return;
            terminating = true;
            std::fprintf(stderr, "harness: main window drew a frame\n");
            std::fprintf(stderr, "harness: title %s\n", qPrintable(quick->title()));
            if (const ControlManager *control = ControlRuntimeForeign::s_instance) {
                const ControlManager::KeyImageStyle style = control->keyImageStyle();
                std::fprintf(stderr, "harness: key image style %d %s %s %s %s\n", control->keyImageStyleChanges(),
                             qPrintable(style.fontFamily), qPrintable(style.accent.name()),
                             qPrintable(style.actionSurface.name()), qPrintable(style.strip.name()));
            }
            saveScreenshots(quick, qEnvironmentVariable("HVX_HARNESS_SHOTS"));
            reportOpenStrip(quick);
            // Give the queued first-frame notification a turn first.
            QTimer::singleShot(50, &app, [] {
                const QString successor = qEnvironmentVariable("HVX_HARNESS_RESTART_WITH");
                if (successor.isEmpty() || !CoreManagerForeign::s_instance) {
                    std::raise(SIGTERM);
                    return;
                }
                CoreManagerForeign::s_instance->setProcessStarter(successorStarter(successor));
                CoreManagerForeign::s_instance->restart();
            });
        }, Qt::QueuedConnection);
    });
    app.installEventFilter(&watcher);

    // A window that turned the quit into its question would show it now.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] {
        const QObject *question = nullptr;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!question)
                question = window->findChild<QObject *>(QStringLiteral("quitConfirmationDialog"));
        }
        std::fprintf(stderr, "harness: quit question %s\n",
                     !question ? "missing" : question->property("visible").toBool() ? "shown" : "not shown");
    });

    const int code = runConsole(app, options);
    QLockFile probe(QDir(ConfigManager::storageLocation()).filePath(QLatin1String(InstanceLock::kFileName)));
    const bool folderFree = probe.tryLock(0);
    probe.unlock();
    std::fprintf(stderr, "harness: after teardown the data folder is %s and the stores %s\n",
                 folderFree ? "free" : "held", QSqlDatabase::connectionNames().isEmpty() ? "closed" : "open");
    std::fprintf(stderr, "harness: exit %d\n", code);
    return code;
}
