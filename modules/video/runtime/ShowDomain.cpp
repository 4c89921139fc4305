#include "modules/video/runtime/ShowDomain.h"

#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcShowDomain, "svl.show.domain")

ShowDomain::ShowDomain(int waitSliceMs)
    : m_waitSliceMs(waitSliceMs)
{
}

ShowDomain::~ShowDomain()
{
    // Last received first: later objects may use earlier ones (the show uses
    // the engines it was given) until they are gone.
    while (!m_tracked.isEmpty()) {
        QPointer<QObject> last = m_tracked.takeLast();
        if (last)
            deleteOnShowThread(last);
    }
    m_adopted.clear();
    // The show thread, declared first, ends last.
}

void ShowDomain::adoptObject(QObject *obj)
{
    if (!obj)
        return;
    QThread *showThread = m_thread.thread();
    obj->moveToThread(showThread);
    // Qt has already said why it refused (a parent, or an object of another
    // thread); the object stays with its owner, and deleting it on the show
    // thread later would touch it from the wrong thread.
    if (obj->thread() != showThread)
        return;
    m_tracked.append(QPointer<QObject>(obj));
    m_adopted.insert(obj);
}

void ShowDomain::destroy(QObject *obj)
{
    // For a null obj this finds the first entry whose object is gone.
    const auto found = std::find_if(m_tracked.begin(), m_tracked.end(),
                                    [obj](const QPointer<QObject> &entry) { return entry.data() == obj; });
    if (found != m_tracked.end()) {
        QPointer<QObject> held = *found;
        m_tracked.erase(found);
        m_adopted.remove(obj);
        if (obj)
            deleteOnShowThread(held);
        return;
    }

    m_tracked.removeIf([](const QPointer<QObject> &entry) { return entry.isNull(); });
    const bool wasAdopted = m_adopted.remove(obj);
    if (!obj || wasAdopted)
        return;
    delete obj;
}

void ShowDomain::runAndWait(std::function<void()> fn)
{
    if (QThread::currentThread() == m_thread.thread()) {
        if (fn)
            fn();
        return;
    }
    m_thread.post(std::move(fn));
    while (!m_thread.sync(m_waitSliceMs))
        qCWarning(lcShowDomain, "Still waiting for the show thread to destroy an object");
}

int ShowDomain::adoptedCount() const
{
    return int(std::count_if(m_tracked.cbegin(), m_tracked.cend(),
                             [](const QPointer<QObject> &entry) { return !entry.isNull(); }));
}

void ShowDomain::deleteOnShowThread(QPointer<QObject> obj)
{
    // Deletes through the guard: should something on the show thread delete
    // the object first, there is nothing left to delete twice.
    runAndWait([obj] { delete obj.data(); });
}
