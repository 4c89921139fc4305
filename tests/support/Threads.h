#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <string>
#include <sys/types.h>

namespace testsupport {

// The OS name of this process's task with the given id; empty once the task
// is gone.
inline std::string taskName(pid_t tid)
{
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return comm.readAll().trimmed().toStdString();
}

// How many threads of this process the OS knows by this name.
inline int tasksNamed(const std::string &name)
{
    int count = 0;
    const QStringList tids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids) {
        if (taskName(tid.toInt()) == name)
            ++count;
    }
    return count;
}

// Lets events run until the predicate holds, with a generous bound: a thread
// can still be leaving the OS for a moment after QThread::wait returned.
template <typename Pred>
bool pumpUntil(Pred done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        QTest::qWait(5);
    return done();
}

} // namespace testsupport
