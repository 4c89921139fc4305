#pragma once

#include "engine/programimage/OutputFit.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>

class CanvasCompositor;
class CanvasRenderer;
class ProgramTextureView;
class QQuickView;
class QScreen;

namespace clk {
class ClockService;
}

// One output window of a canvas: full screen on a display, or floating on
// the operator's desktop, showing the compositor's picture through a program
// texture view that fills it. While a full-screen one is visible the
// displays are kept awake. GUI thread only.
class CanvasWindow : public QObject
{
    Q_OBJECT

public:
    enum class Mode {
        Fullscreen = 0,
        Floating = 1,
    };

    struct PresenterStats
    {
        quint64 ticks = 0;
        quint64 repeats = 0;
        quint64 drops = 0;
    };

    // A full-screen window without a screen is inert.
    CanvasWindow(const QString &name, Mode mode, QScreen *screen, const QString &title, const QSize &size,
                 CanvasCompositor *compositor, QObject *parent = nullptr);
    ~CanvasWindow() override;

    void setClockService(const clk::ClockService *clock);
    void setPresentationOffsetNs(qint64 offsetNs);
    void setFitMode(programimage::OutputFit fit);
    void setContentSize(const QSize &size);
    // Whether this window paces its production; kept for the canvas runtime.
    void setProductionDriving(bool driving) { m_productionDriving = driving; }
    bool productionDriving() const { return m_productionDriving; }
    PresenterStats presenterStats(qint64 nowNs) const;

    void setAlwaysOnTop(bool on);
    // Floating windows only: a full-screen one has no title to show.
    void setTitle(const QString &title);
    void setWindowVisible(bool visible);
    bool isWindowVisible() const;
    void setContentAspectLock(int w, int h);
    CanvasRenderer *canvasRendererItem() const;

    // Diagnostics.
    QQuickView *quickWindowForTest() const { return m_quickView; }
    ProgramTextureView *presenterForTest() const { return m_presenter; }

signals:
    void visibilityChanged(bool visible);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void syncDisplayHold(bool visible);
    void applyContentAspectLock();
    void resizeLocked(const QSize &size);

    QQuickView *m_quickView = nullptr;
    CanvasCompositor *m_compositor = nullptr;
    ProgramTextureView *m_presenter = nullptr;
    QScreen *m_screen = nullptr;
    Mode m_mode;
    bool m_alwaysOnTop = false;
    bool m_productionDriving = true;
    bool m_displayHeld = false;
    int m_aspectLockWidth = 0;
    int m_aspectLockHeight = 0;
    double m_aspectRatio = 0;
    QSize m_lastSize{-1, -1};
    bool m_resizing = false;
    bool m_filterInstalled = false;
};
