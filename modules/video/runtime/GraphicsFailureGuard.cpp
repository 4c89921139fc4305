#include "modules/video/runtime/GraphicsFailureGuard.h"

#include "engine/gpu/NativeAdapters.h"
#include "modules/video/runtime/VideoGpuLogging.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

namespace {
constexpr int kDefaultPollIntervalMs = 1000;
}

GraphicsFailureGuard::GraphicsFailureGuard(QObject *parent)
    : GraphicsFailureGuard([] { return gpu::sharedVideoDeviceWasRemoved(); }, kDefaultPollIntervalMs, parent)
{
}

GraphicsFailureGuard::GraphicsFailureGuard(std::function<bool()> removalProbe, int pollIntervalMs, QObject *parent)
    : QObject(parent)
    , m_removalProbe(std::move(removalProbe))
    , m_timer(this)
{
    m_timer.setInterval(pollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &GraphicsFailureGuard::poll);
}

void GraphicsFailureGuard::install()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        if (auto *quickWindow = qobject_cast<QQuickWindow *>(window))
            watch(quickWindow);
    }
    m_timer.start();
}

void GraphicsFailureGuard::watch(QQuickWindow *window)
{
    if (!window)
        return;
    // A window whose surface is created again must not report twice per error.
    connect(window, &QQuickWindow::sceneGraphError, this, &GraphicsFailureGuard::onSceneGraphError,
            Qt::UniqueConnection);
}

void GraphicsFailureGuard::report(const QString &reason)
{
    if (m_reported)
        return;
    m_reported = true;
    m_timer.stop();
    qCCritical(lcAvCompositor).noquote() << "Graphics failure -- restart required:" << reason;
    emit graphicsFailed(reason);
}

bool GraphicsFailureGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
        if (auto *quickWindow = qobject_cast<QQuickWindow *>(watched))
            watch(quickWindow);
    }
    return QObject::eventFilter(watched, event);
}

void GraphicsFailureGuard::onSceneGraphError(QQuickWindow::SceneGraphError error, const QString &message)
{
    Q_UNUSED(error);
    report(message);
}

void GraphicsFailureGuard::poll()
{
    if (m_removalProbe && m_removalProbe())
        report(QStringLiteral("the GPU device was removed"));
}
