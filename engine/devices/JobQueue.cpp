#include "engine/devices/JobQueue.h"

namespace devices {

void JobQueue::push(std::int64_t dueNs, Job job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.emplace(Key{dueNs, m_nextSequence++}, std::move(job));
}

std::vector<JobQueue::Job> JobQueue::takeDue(std::int64_t nowNs)
{
    std::vector<Job> due;
    std::lock_guard lock(m_mutex);
    auto it = m_jobs.begin();
    while (it != m_jobs.end() && it->first.first <= nowNs) {
        due.push_back(std::move(it->second));
        it = m_jobs.erase(it);
    }
    return due;
}

std::optional<std::int64_t> JobQueue::earliestDueNs() const
{
    std::lock_guard lock(m_mutex);
    if (m_jobs.empty())
        return std::nullopt;
    return m_jobs.begin()->first.first;
}

void JobQueue::discardAll()
{
    std::map<Key, Job> discarded;
    {
        std::lock_guard lock(m_mutex);
        discarded.swap(m_jobs);
    }
}

} // namespace devices
