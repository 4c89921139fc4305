#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <functional>

// Notices that the graphics device failed under a user-interface window: a
// scene-graph error of any Qt Quick window, or the shared video device
// reported as removed. Reports once per run, since the only cure is a restart.
class GraphicsFailureGuard : public QObject
{
    Q_OBJECT

public:
    // Polls the shared video device's removal flag every second.
    explicit GraphicsFailureGuard(QObject *parent = nullptr);
    // Polls `removalProbe` (may be empty) every `pollIntervalMs`.
    GraphicsFailureGuard(std::function<bool()> removalProbe, int pollIntervalMs, QObject *parent = nullptr);

    // Watches every Qt Quick window, now and as later ones get a surface, and
    // starts polling.
    void install();
    void watch(QQuickWindow *window);

    // Logs and signals the first failure; later ones are ignored.
    void report(const QString &reason);

signals:
    void graphicsFailed(const QString &reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSceneGraphError(QQuickWindow::SceneGraphError error, const QString &message);

private:
    void poll();

    std::function<bool()> m_removalProbe;
    QTimer m_timer;
    bool m_reported = false;
};
