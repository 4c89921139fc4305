#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace workpool {

// A thread its owner may stop waiting for. A worker inside a file call that
// never returns (a network share that went away, a hung mount, a pipe with
// no writer) would otherwise hold whoever joins it for ever: the owner waits
// a bounded time and then leaves the thread behind. Such a thread runs on to
// the end of its body on its own, and the process's exit does not wait for
// it. Whatever the body still touches once its call returns must be owned by
// the body (shared ownership or a hand-over), never borrowed from the owner.
class WorkerThread
{
public:
    // Starts a thread running `body`; may throw like std::thread does.
    using Starter = std::function<std::thread(std::function<void()> body)>;

    WorkerThread() = default;
    // An empty `starter` makes a plain std::thread.
    explicit WorkerThread(std::function<void()> body, const Starter &starter = {});
    // Joins a thread still owned; an owner that must not wait for ever uses
    // joinUntil() and leaveBehind() first.
    ~WorkerThread();

    WorkerThread(WorkerThread &&) noexcept = default;
    WorkerThread &operator=(WorkerThread &&other) noexcept;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    bool joinable() const { return m_thread.joinable(); }
    std::thread::id id() const { return m_thread.get_id(); }

    // Waits until the body has returned or `deadline` has passed; joins the
    // thread in the first case. True when joined (or nothing to join).
    bool joinUntil(std::chrono::steady_clock::time_point deadline);
    void join();
    // Gives the thread up for good; it ends on its own.
    void leaveBehind();

    // Threads left behind, in the whole process, whose body has not yet
    // returned.
    static int leftBehindRunning();

private:
    struct Exit;

    std::thread m_thread;
    std::shared_ptr<Exit> m_exit;
};

} // namespace workpool
