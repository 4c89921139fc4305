#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace devices {

// The one thread on which the device layer does its device work: a worker
// with a queue of timed jobs that any thread may post to. Exceptions that
// escape a job go to the error handler and never end the thread.
class EventThread {
public:
    using Job = std::function<void()>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // Returns once the worker is running. A failure to create the thread
    // throws the thread library's std::system_error.
    EventThread();
    // Stops and joins the worker; jobs still queued are discarded unrun.
    ~EventThread();

    EventThread(const EventThread &) = delete;
    EventThread &operator=(const EventThread &) = delete;

    void post(Job job);
    // Runs `job` on the worker after `delayMs` (a negative delay counts as
    // 0). An empty job is ignored. Jobs due at the same time run in the order
    // they were posted.
    void postDelayed(std::int64_t delayMs, Job job);

    // Runs `job` on the worker and waits for it. On the worker itself it runs
    // inline and its exceptions reach the caller; from another thread its
    // exceptions go to the error handler, and the call also returns when the
    // job is discarded unrun.
    void run(Job job);

    bool isCurrentThread() const;

    // Receives every exception that escapes a job, called on the worker under
    // a mutex (so it must not call this). An empty handler drops them.
    void setErrorHandler(ErrorHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace devices
