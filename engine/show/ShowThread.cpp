#include "engine/show/ShowThread.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace show {

namespace {

// Shared between a waiting caller and its marker, so a marker that runs after
// the caller gave up still has something valid to write to.
struct SyncMarker
{
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
};

} // namespace

ShowThread::ShowThread()
    : m_thread(std::make_unique<QThread>())
    , m_context(std::make_unique<QObject>())
{
    // The object name becomes the OS thread name when the thread starts, so
    // it must be set first.
    m_thread->setObjectName(QStringLiteral("show"));
    m_context->moveToThread(m_thread.get());
    m_thread->start(QThread::InheritPriority);
}

ShowThread::~ShowThread()
{
    m_thread->quit();
    m_thread->wait();
    // Its thread has ended, so nothing can be delivering to the context now;
    // work still queued to it is discarded unrun with it.
    m_context.reset();
    m_thread.reset();
}

void ShowThread::post(std::function<void()> fn) const
{
    if (!fn)
        return;
    QMetaObject::invokeMethod(m_context.get(), std::move(fn), Qt::QueuedConnection);
}

bool ShowThread::sync(int ms) const
{
    auto marker = std::make_shared<SyncMarker>();
    post([marker] {
        {
            std::lock_guard<std::mutex> lock(marker->mutex);
            marker->done = true;
        }
        marker->ran.notify_all();
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(marker->mutex);
    return marker->ran.wait_until(lock, deadline, [&marker] { return marker->done; });
}

QThread *ShowThread::thread() const
{
    return m_thread.get();
}

} // namespace show
