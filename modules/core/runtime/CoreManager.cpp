#include "modules/core/runtime/CoreManager.h"

#include "modules/core/logging/CoreLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace {

bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

} // namespace

CoreManager::CoreManager(QObject *parent)
    : QObject(parent)
    , m_startProcess(&startDetached)
{
}

CoreManager::~CoreManager() = default;

int CoreManager::currentView() const
{
    return m_currentView;
}

void CoreManager::setCurrentView(int view)
{
    if (view == m_currentView)
        return;
    m_currentView = view;
    emit currentViewChanged();
}

void CoreManager::toggleView()
{
    m_currentView = m_currentView == SlotsView ? ShowsView : SlotsView;
    emit currentViewChanged();
}

QString CoreManager::activeVenueName() const
{
    return m_activeVenueName;
}

void CoreManager::setActiveVenueName(const QString &name)
{
    if (name == m_activeVenueName)
        return;
    m_activeVenueName = name;
    emit activeVenueNameChanged();
}

void CoreManager::setProcessStarter(ProcessStarter starter)
{
    m_startProcess = starter ? std::move(starter) : ProcessStarter(&startDetached);
}

bool CoreManager::restart()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Quitting without a successor would leave the venue without its console
    // in the middle of a show, so a failed start keeps this one running.
    if (!m_startProcess(program, arguments, QDir::currentPath())) {
        const QString message = QStringLiteral("restart failed: could not start %1").arg(program);
        qCWarning(svlCoreConfig).noquote() << message;
        emit restartFailed(message);
        return false;
    }
    emit restartRequested();
    return true;
}
