#pragma once

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace show {

// The thread named "show", on which the show and every feature's show core
// live, and a context object there that receives the work handed to it.
// Running from construction to destruction.
class ShowThread
{
public:
    ShowThread();
    ~ShowThread();

    ShowThread(const ShowThread &) = delete;
    ShowThread &operator=(const ShowThread &) = delete;

    // Queues fn to the show thread and returns at once, also when called
    // there. Work runs in the order it was posted, from any thread.
    void post(std::function<void()> fn) const;

    // Waits until everything posted before this call has run, at most ms
    // milliseconds; true when it has. On the show thread itself it cannot
    // succeed and returns false once ms have passed.
    bool sync(int ms) const;

    // The worker thread, for moving objects onto it.
    QThread *thread() const;

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread
};

} // namespace show
