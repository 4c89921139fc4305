#include "modules/core/runtime/CoreManager.h"

#include "modules/core/logging/CoreLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <optional>
#include <utility>

namespace {

bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

struct Successor
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    CoreManager::ProcessStarter start;
};

// Outlives the core manager, which teardown destroys before the successor
// may start. GUI thread only.
std::optional<Successor> &requestedSuccessor()
{
    static std::optional<Successor> successor;
    return successor;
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

void CoreManager::restart()
{
    requestedSuccessor() = Successor{QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1),
                                     QDir::currentPath(), m_startProcess};
    emit restartRequested();
}

void CoreManager::startRequestedSuccessor()
{
    std::optional<Successor> successor = std::exchange(requestedSuccessor(), std::nullopt);
    if (!successor)
        return;
    if (!successor->start(successor->program, successor->arguments, successor->workingDirectory))
        qCWarning(svlCoreConfig).noquote()
            << QStringLiteral("restart failed: could not start %1").arg(successor->program);
}
