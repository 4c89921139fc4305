#pragma once

#include <QObject>
#include <QString>

// Shows and hides the output windows of canvases. Until the canvas runtime
// runs the console opens no output window: no canvas counts as shown, and a
// request to show one changes nothing.
class CanvasManager : public QObject
{
    Q_OBJECT

public:
    explicit CanvasManager(QObject *parent = nullptr);

    // The canvas's show flag; false for an id that names no canvas.
    Q_INVOKABLE bool isCanvasShown(const QString &canvasId) const;
    Q_INVOKABLE void setCanvasShown(const QString &canvasId, bool visible);

signals:
    void canvasShownChanged(const QString &canvasId, bool visible);
    // At most once per run, at the first loss of a graphics device.
    void graphicsDeviceLost(const QString &reason);
};
