#include "modules/storebootstrap/WriteLock.h"

#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/SqlExec.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

namespace {

constexpr qint64 kBusyStepMs = 1000;
constexpr unsigned long kRetrySleepMs = 50;
constexpr int kNormalBusyTimeoutMs = 5000;

// SQLITE_BUSY and SQLITE_LOCKED: someone else holds the lock; anything else
// will not get better by waiting.
bool isBusy(const QSqlError &error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric && (code == 5 || code == 6);
}

QDeadlineTimer deadlineAfter(std::chrono::milliseconds wait)
{
    if (wait == std::chrono::milliseconds::max())
        return QDeadlineTimer(QDeadlineTimer::Forever);
    // A negative count would mean "forever" to QDeadlineTimer.
    return QDeadlineTimer(std::max<qint64>(wait.count(), 0));
}

void setBusyTimeout(QSqlDatabase &db, qint64 ms)
{
    execBound(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(ms), {});
}

} // namespace

WriteLockResult beginImmediate(QSqlDatabase &db, std::chrono::milliseconds wait, bool *waitAnnounced)
{
    bool announcedHere = false;
    bool *announced = waitAnnounced ? waitAnnounced : &announcedHere;
    const QDeadlineTimer deadline = deadlineAfter(wait);
    WriteLockResult result = WriteLockResult::Error;
    for (;;) {
        const qint64 remaining =
            deadline.isForever() ? kBusyStepMs : std::max<qint64>(deadline.remainingTime(), 0);
        setBusyTimeout(db, std::min(remaining, kBusyStepMs));

        QSqlQuery query(db);
        if (query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            result = WriteLockResult::Acquired;
            break;
        }
        const QSqlError error = query.lastError();
        if (!isBusy(error)) {
            qCWarning(svlCoreConfig) << "cannot take the write lock:" << error.text();
            result = WriteLockResult::Error;
            break;
        }
        // The console shows no progress while this thread waits, so the log
        // line is what explains the pause.
        if (!*announced) {
            *announced = true;
            qCInfo(svlCoreConfig).nospace()
                << "waiting for another process holding " << QFileInfo(db.databaseName()).fileName()
                << " to release its write lock (up to " << wait.count() << " ms)";
        }
        if (deadline.hasExpired()) {
            result = WriteLockResult::TimedOut;
            break;
        }
        QThread::msleep(kRetrySleepMs);
    }
    setBusyTimeout(db, kNormalBusyTimeoutMs);
    return result;
}

bool finishTransaction(QSqlDatabase &db, bool success)
{
    QSqlQuery query(db);
    if (success) {
        if (query.exec(QStringLiteral("COMMIT")))
            return true;
        qCWarning(svlCoreConfig) << "legacy import commit failed:" << query.lastError().text();
    }
    query.exec(QStringLiteral("ROLLBACK"));
    return false;
}
