#include "modules/library/work/JobQueue.h"

JobQueue::JobQueue()
{
    Job::registerMetaTypes();
}

int JobQueue::laneFor(const Job &job)
{
    if (job.userRequested)
        return kUserLane;
    return job.kind <= Job::Optimize ? static_cast<int>(job.kind) + 1 : kLaneCount - 1;
}

bool JobQueue::enqueue(const Job &job)
{
    const QString key = job.dedupKey();
    if (m_queuedKeys.contains(key) && !(job.userRequested && removeBatchDuplicate(key)))
        return false;
    m_queuedKeys.insert(key);
    m_lanes[static_cast<std::size_t>(laneFor(job))].append(job);
    return true;
}

bool JobQueue::eraseFirst(const QString &key, bool keepUserRequested)
{
    for (QList<Job> &lane : m_lanes) {
        for (qsizetype i = 0; i < lane.size(); ++i) {
            if (lane.at(i).dedupKey() != key)
                continue;
            if (keepUserRequested && lane.at(i).userRequested)
                return false;
            lane.removeAt(i);
            m_queuedKeys.remove(key);
            return true;
        }
    }
    return false;
}

bool JobQueue::removeBatchDuplicate(const QString &key)
{
    return eraseFirst(key, true);
}

bool JobQueue::remove(const QString &key)
{
    if (!m_queuedKeys.contains(key))
        return false;
    return eraseFirst(key, false);
}

std::optional<Job> JobQueue::takeNext(const std::function<bool(const Job &)> &admit)
{
    for (QList<Job> &lane : m_lanes) {
        if (lane.isEmpty() || !admit(lane.constFirst()))
            continue;
        Job job = lane.takeFirst();
        m_queuedKeys.remove(job.dedupKey());
        return job;
    }
    return std::nullopt;
}

void JobQueue::clear()
{
    m_queuedKeys.clear();
    for (QList<Job> &lane : m_lanes)
        lane.clear();
}

int JobQueue::size() const
{
    qsizetype total = 0;
    for (const QList<Job> &lane : m_lanes)
        total += lane.size();
    return static_cast<int>(total);
}

int JobQueue::pendingProcessingCount() const
{
    int count = 0;
    for (const QList<Job> &lane : m_lanes)
        for (const Job &job : lane)
            count += (job.kind >= Job::Thumbnail && !job.userRequested) ? 1 : 0;
    return count;
}

int JobQueue::indexingCount() const
{
    int count = 0;
    for (const QList<Job> &lane : m_lanes)
        for (const Job &job : lane)
            count += job.isIndexing() ? 1 : 0;
    return count;
}

QList<Job> JobQueue::lane(int index) const
{
    if (index < 0 || index >= kLaneCount)
        return {};
    return m_lanes[static_cast<std::size_t>(index)];
}
