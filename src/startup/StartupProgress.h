#pragma once

#include "src/startup/StartupStep.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

// The model behind the splash window: which start-up step runs, for how
// long, what the last step still waits for, and whether start-up failed or
// the first window has drawn. Lives on the GUI thread.
class StartupProgress : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString slowTitle READ slowTitle NOTIFY changed)
    Q_PROPERTY(QString slowDetail READ slowDetail NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY changed)
    Q_PROPERTY(bool reducedMotion READ reducedMotion CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    enum Phase {
        Loading = 0,
        Slow = 1,
        Error = 2,
        Ready = 3,
    };
    Q_ENUM(Phase)

    // An empty clock means a steady clock started now (milliseconds).
    explicit StartupProgress(bool reducedMotion, std::function<qint64()> clock = {},
                             QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    QString statusText() const;
    QString counterText() const;
    double fraction() const;
    QString slowTitle() const;
    QString slowDetail() const;
    QString errorTitle() const { return m_errorTitle; }
    QString errorDetail() const { return m_errorDetail; }
    bool reducedMotion() const { return m_reducedMotion; }
    QString version() const;

    qint64 elapsedInStep() const;

    // Ends the event loop with exit code 1 (the splash's Quit after a failure).
    Q_INVOKABLE void quit();

public slots:
    void beginStep(StartupStepNs::StartupStep step);
    void setWaitingFor(const QStringList &names);
    void fail(const QString &title, const QString &detail);
    void markReady();

signals:
    void changed();
    void readyFinished();

private slots:
    void tick();

private:
    bool isFinished() const { return m_phase == Error || m_phase == Ready; }
    QString stepText() const;

    std::function<qint64()> m_clock;
    QTimer *m_tickTimer = nullptr;
    Phase m_phase = Loading;
    int m_step = -1;
    qint64 m_stepStartedAt = 0;
    QStringList m_waitingFor;
    QString m_errorTitle;
    QString m_errorDetail;
    const bool m_reducedMotion;
};
