#pragma once

#include "modules/library/work/Job.h"

#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The worker's waiting work in seven first-in-first-out lanes, served in
// order: the operator's requests, folder imports, folder fingerprints, then
// thumbnails, analyses, playability probes and optimized copies. Two jobs
// with the same key never wait at once; an operator request displaces an
// identical background job. What may run now is the caller's predicate.
// One thread, no lock.
class JobQueue
{
public:
    static constexpr int kLaneCount = 7;
    static constexpr int kUserLane = 0;

    JobQueue();

    // False when a job with the same key waits and this one may not displace
    // it; nothing changes then.
    bool enqueue(const Job &job);
    // Removes the waiting job with that key unless the operator asked for it.
    bool removeBatchDuplicate(const QString &key);
    // The front job of the first lane whose front the predicate admits. A
    // refused front holds back its own lane only.
    std::optional<Job> takeNext(const std::function<bool(const Job &)> &admit);
    // Removes the waiting job with that key, whoever asked for it.
    bool remove(const QString &key);
    void clear();

    int size() const;
    // Background jobs of the processing kinds (thumbnail and later).
    int pendingProcessingCount() const;
    // Folder imports and fingerprints, asked for by anyone.
    int indexingCount() const;

    // The lane a job goes to.
    static int laneFor(const Job &job);
    // The jobs waiting in one lane, front first (for the screens and tests).
    QList<Job> lane(int index) const;

private:
    bool eraseFirst(const QString &key, bool keepUserRequested);

    std::array<QList<Job>, kLaneCount> m_lanes;
    QSet<QString> m_queuedKeys;
};
