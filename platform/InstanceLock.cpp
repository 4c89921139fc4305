#include "platform/InstanceLock.h"

#include <QDir>
#include <QLockFile>

InstanceLock::InstanceLock(const QString &dataFolder)
    : m_filePath(QDir(dataFolder).filePath(QLatin1String(kFileName)))
    , m_lock(std::make_unique<QLockFile>(m_filePath))
{
    // Ownership is decided by the owner alone. By default a lock older than
    // 30 s counts as stale, which would hand the folder of a console that has
    // run for a minute to the next one started.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::Result InstanceLock::take(std::chrono::milliseconds wait)
{
    if (m_lock->isLocked())
        return Result::Taken;
    if (m_lock->tryLock(int(wait.count())))
        return Result::Taken;
    if (m_lock->error() != QLockFile::LockFailedError)
        return Result::Failed;

    // A lock file that names no owner (its writer was cut off between making
    // the file and filling it, or a power loss dropped the contents) would be
    // respected for ever. It is stale unless a live process still holds it
    // open and locked, which the removal checks before it unlinks anything.
    qint64 pid = 0;
    QString host;
    QString program;
    if (!m_lock->getLockInfo(&pid, &host, &program) && m_lock->removeStaleLockFile() && m_lock->tryLock(0))
        return Result::Taken;
    return Result::InUse;
}

void InstanceLock::release()
{
    m_lock->unlock();
}

bool InstanceLock::isHeld() const
{
    return m_lock->isLocked();
}
