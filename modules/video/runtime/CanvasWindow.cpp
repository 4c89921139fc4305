#include "modules/video/runtime/CanvasWindow.h"

#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/GraphicsSetup.h"
#include "modules/video/runtime/ProgramTextureView.h"
#include "platform/DisplayAwake.h"
#include "platform/WindowPlatform.h"

#include <QQuickItem>
#include <QQuickView>
#include <QResizeEvent>
#include <QScreen>

#include <cmath>

namespace {

int roundHalfAway(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

CanvasWindow::CanvasWindow(const QString &name, Mode mode, QScreen *screen, const QString &title, const QSize &size,
                           CanvasCompositor *compositor, QObject *parent)
    : QObject(parent), m_compositor(compositor), m_mode(mode)
{
    if (mode == Mode::Fullscreen && !screen)
        return;
    m_quickView = new QQuickView;
    video::applySelectedGpuAdapter(m_quickView);
    m_quickView->setObjectName(name);
    connect(m_quickView, &QWindow::visibleChanged, this, &CanvasWindow::visibilityChanged);
    connect(m_quickView, &QWindow::visibleChanged, this, [this](bool visible) { syncDisplayHold(visible); });
    m_quickView->setColor(Qt::black);
    if (mode == Mode::Floating) {
        m_quickView->setTitle(title);
        m_quickView->resize(size);
    } else {
        // Frameless over the screen's geometry, shown plainly: without a
        // window manager a full-screen state request leaves an empty window.
        m_screen = screen;
        m_quickView->setFlag(Qt::FramelessWindowHint, true);
        m_quickView->setScreen(screen);
        m_quickView->setGeometry(screen->geometry());
    }
    if (compositor) {
        m_presenter = new ProgramTextureView(compositor);
        m_presenter->setParentItem(m_quickView->contentItem());
        m_presenter->setSize(QSizeF(m_quickView->size()));
        connect(m_quickView, &QWindow::widthChanged, m_presenter, [this](int w) { m_presenter->setWidth(w); });
        connect(m_quickView, &QWindow::heightChanged, m_presenter, [this](int h) { m_presenter->setHeight(h); });
    }
}

CanvasWindow::~CanvasWindow()
{
    if (m_displayHeld) {
        m_displayHeld = false;
        video::releaseDisplayAwake();
    }
    if (m_quickView) {
        disconnect(m_quickView, nullptr, this, nullptr);
        // The view is only visually parented to the content item, and a
        // window going does not delete its child items: it goes first, while
        // its window can still take its graphics resources.
        delete m_presenter;
        m_presenter = nullptr;
        delete m_quickView;
    }
}

void CanvasWindow::setClockService(const clk::ClockService *clock)
{
    if (m_presenter)
        m_presenter->setClockService(clock);
}

void CanvasWindow::setPresentationOffsetNs(qint64 offsetNs)
{
    if (m_presenter)
        m_presenter->setPresentationOffsetNs(offsetNs);
}

void CanvasWindow::setFitMode(programimage::OutputFit fit)
{
    if (m_presenter)
        m_presenter->setFitMode(fit);
}

void CanvasWindow::setContentSize(const QSize &size)
{
    if (m_presenter)
        m_presenter->setContentSize(size);
}

CanvasWindow::PresenterStats CanvasWindow::presenterStats(qint64) const
{
    if (!m_presenter)
        return {};
    const ProgramTextureView::Stats stats = m_presenter->stats();
    return PresenterStats{stats.ticks, stats.repeats, stats.drops};
}

void CanvasWindow::setAlwaysOnTop(bool on)
{
    m_alwaysOnTop = on;
    if (m_mode != Mode::Floating || !m_quickView)
        return;
    const bool wasVisible = m_quickView->isVisible();
    blockSignals(true);
    m_quickView->setFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible) {
        if (!m_quickView->isVisible())
            m_quickView->show();
        blockSignals(false);
        if (on)
            m_quickView->raise();
    } else {
        blockSignals(false);
    }
}

void CanvasWindow::setTitle(const QString &title)
{
    if (m_mode == Mode::Floating && m_quickView)
        m_quickView->setTitle(title);
}

void CanvasWindow::setWindowVisible(bool visible)
{
    if (!m_quickView)
        return;
    if (!visible) {
        m_quickView->hide();
        return;
    }
    if (m_mode == Mode::Floating) {
        m_quickView->show();
        applyContentAspectLock();
        return;
    }
    if (m_screen)
        m_quickView->setGeometry(m_screen->geometry());
    m_quickView->show();
    m_quickView->raise();
    video::raiseWindowAboveMenuBar(m_quickView);
}

bool CanvasWindow::isWindowVisible() const
{
    return m_quickView && m_quickView->isVisible();
}

void CanvasWindow::setContentAspectLock(int w, int h)
{
    if (w < 1 || h < 1 || m_mode != Mode::Floating)
        return;
    m_aspectLockWidth = w;
    m_aspectLockHeight = h;
    if (m_quickView && m_quickView->isVisible())
        applyContentAspectLock();
}

CanvasRenderer *CanvasWindow::canvasRendererItem() const
{
    return m_compositor ? m_compositor->canvasRendererItem() : nullptr;
}

void CanvasWindow::syncDisplayHold(bool visible)
{
    if (visible) {
        const bool wanted = m_mode == Mode::Fullscreen;
        if (m_displayHeld == wanted)
            return;
        m_displayHeld = wanted;
        if (wanted)
            video::holdDisplayAwake();
        else
            video::releaseDisplayAwake();
        return;
    }
    if (m_displayHeld) {
        m_displayHeld = false;
        video::releaseDisplayAwake();
    }
}

void CanvasWindow::applyContentAspectLock()
{
    if (m_mode != Mode::Floating || !m_quickView || m_aspectLockWidth < 1 || m_aspectLockHeight < 1)
        return;
    if (!video::lockWindowContentAspectRatio(m_quickView, m_aspectLockWidth, m_aspectLockHeight)) {
        m_aspectRatio = double(m_aspectLockWidth) / double(m_aspectLockHeight);
        if (!m_filterInstalled) {
            m_quickView->installEventFilter(this);
            m_filterInstalled = true;
        }
    }
    const int width = m_quickView->geometry().width();
    if (width <= 0) {
        m_lastSize = QSize(width, 0);
        return;
    }
    const int height = roundHalfAway(double(width) * m_aspectLockHeight / m_aspectLockWidth);
    m_lastSize = QSize(width, height);
    if (height >= 1 && height != m_quickView->height())
        resizeLocked(m_lastSize);
}

void CanvasWindow::resizeLocked(const QSize &size)
{
    m_resizing = true;
    m_quickView->resize(size);
    m_resizing = false;
}

bool CanvasWindow::eventFilter(QObject *object, QEvent *event)
{
    if (object != m_quickView || event->type() != QEvent::Resize || m_aspectRatio <= 0 || m_resizing)
        return QObject::eventFilter(object, event);
    const QSize asked = static_cast<QResizeEvent *>(event)->size();
    QSize result = asked;
    if (asked.width() >= 1 && asked.height() >= 1) {
        if (std::abs(asked.width() - m_lastSize.width()) < std::abs(asked.height() - m_lastSize.height()))
            result.setWidth(std::max(1, roundHalfAway(m_aspectRatio * asked.height())));
        else
            result.setHeight(std::max(1, roundHalfAway(asked.width() / m_aspectRatio)));
    }
    m_lastSize = result;
    if (result != asked)
        resizeLocked(result);
    return QObject::eventFilter(object, event);
}
