#include "src/startup/StartupProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace {

constexpr int kTickIntervalMs = 1000;
constexpr qint64 kSlowAfterMs = 3000;
constexpr int kStepCount = 8;

std::function<qint64()> steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

} // namespace

StartupProgress::StartupProgress(bool reducedMotion, std::function<qint64()> clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : steadyClock())
    , m_tickTimer(new QTimer(this))
    , m_reducedMotion(reducedMotion)
{
    m_stepStartedAt = m_clock();
    m_tickTimer->setInterval(kTickIntervalMs);
    connect(m_tickTimer, &QTimer::timeout, this, &StartupProgress::tick);
    m_tickTimer->start();
}

QString StartupProgress::stepText() const
{
    switch (static_cast<StartupStepNs::StartupStep>(m_step)) {
    case StartupStepNs::StartupStep::Config:
        return tr("Loading configuration…");
    case StartupStepNs::StartupStep::Library:
        return tr("Loading media library…");
    case StartupStepNs::StartupStep::Engine:
        return tr("Starting media engine…");
    case StartupStepNs::StartupStep::Audio:
        return tr("Starting audio…");
    case StartupStepNs::StartupStep::Video:
        return tr("Starting video canvases…");
    case StartupStepNs::StartupStep::HotButtons:
        return tr("Loading hot buttons…");
    case StartupStepNs::StartupStep::Sequences:
        return tr("Loading sequences…");
    case StartupStepNs::StartupStep::Controllers:
        return tr("Connecting controllers…");
    }
    // Shown only for the few event-loop turns before the first step begins.
    return tr("Starting…");
}

QString StartupProgress::statusText() const
{
    if (m_phase == Ready)
        return tr("Ready");
    return stepText();
}

QString StartupProgress::counterText() const
{
    if (m_phase == Ready || m_step < 0)
        return {};
    return tr("%1 / %2").arg(QString::number(m_step + 1), QString::number(kStepCount));
}

double StartupProgress::fraction() const
{
    if (m_phase == Ready)
        return 1.0;
    if (m_step < 0)
        return 0.0;
    // The middle of the running step's eighth: the bar never claims a step done.
    return (m_step + 0.5) * (1.0 / kStepCount);
}

QString StartupProgress::slowTitle() const
{
    return tr("%1 %2 s").arg(stepText(), QString::number(elapsedInStep() / 1000));
}

QString StartupProgress::slowDetail() const
{
    switch (m_waitingFor.size()) {
    case 0:
        return {};
    case 1:
        return tr("Waiting for %1").arg(m_waitingFor.at(0));
    case 2:
        return tr("Waiting for %1 and %2").arg(m_waitingFor.at(0), m_waitingFor.at(1));
    default:
        // One pass: a chained arg() would also replace markers inside the names.
        return tr("Waiting for %1, %2 and %3 more")
            .arg(m_waitingFor.at(0), m_waitingFor.at(1), QString::number(m_waitingFor.size() - 2));
    }
}

QString StartupProgress::version() const
{
    return tr("Version %1").arg(QCoreApplication::applicationVersion());
}

qint64 StartupProgress::elapsedInStep() const
{
    return m_clock() - m_stepStartedAt;
}

void StartupProgress::quit()
{
    QCoreApplication::exit(1);
}

void StartupProgress::beginStep(StartupStepNs::StartupStep step)
{
    if (isFinished())
        return;
    m_step = static_cast<int>(step);
    m_stepStartedAt = m_clock();
    m_waitingFor.clear();
    m_phase = Loading;
    emit changed();
}

void StartupProgress::setWaitingFor(const QStringList &names)
{
    if (names == m_waitingFor)
        return;
    m_waitingFor = names;
    emit changed();
}

void StartupProgress::fail(const QString &title, const QString &detail)
{
    m_phase = Error;
    m_errorTitle = title;
    m_errorDetail = detail;
    m_tickTimer->stop();
    emit changed();
}

void StartupProgress::markReady()
{
    if (isFinished())
        return;
    m_phase = Ready;
    m_tickTimer->stop();
    emit changed();
}

void StartupProgress::tick()
{
    if (isFinished())
        return;
    if (elapsedInStep() >= kSlowAfterMs)
        m_phase = Slow;
    // Emitted on every tick so the seconds in slowTitle count up.
    emit changed();
}
