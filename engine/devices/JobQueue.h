#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace devices {

// The timed jobs of the device event thread, ordered by due time and, for
// equal due times, by the order they were posted. Thread-safe; jobs never run
// under the queue's mutex.
class JobQueue {
public:
    using Job = std::function<void()>;

    // Queues a job due at `dueNs` on the steady clock.
    void push(std::int64_t dueNs, Job job);

    // Removes and returns, in order, every job due at or before `nowNs`.
    std::vector<Job> takeDue(std::int64_t nowNs);

    // The earliest due time, or nothing when the queue is empty.
    std::optional<std::int64_t> earliestDueNs() const;

    // Removes every job without running it; they are destroyed after the
    // mutex is released, so a job's destructor may post again.
    void discardAll();

private:
    using Key = std::pair<std::int64_t, std::uint64_t>; // due time, sequence

    mutable std::mutex m_mutex;
    std::map<Key, Job> m_jobs;
    std::uint64_t m_nextSequence = 0;
};

} // namespace devices
