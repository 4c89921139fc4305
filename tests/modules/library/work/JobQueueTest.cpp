#include "modules/library/work/JobQueue.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

#include <ostream>

namespace {

Job entryJob(quint32 kind, const char *entryId, bool user = false, const char *filePath = "/media/intro.mov")
{
    Job job;
    job.kind = kind;
    job.entryId = QLatin1String(entryId);
    job.filePath = QLatin1String(filePath);
    job.userRequested = user;
    return job;
}

Job levelJob(quint32 kind, const char *directoryId, const char *relativePath, bool user = false)
{
    Job job;
    job.kind = kind;
    job.directoryId = QLatin1String(directoryId);
    job.relativePath = QLatin1String(relativePath);
    job.absolutePath = QStringLiteral("/libraries/%1/%2").arg(job.directoryId, job.relativePath);
    job.userRequested = user;
    return job;
}

std::string counts(const JobQueue &queue)
{
    return "size " + std::to_string(queue.size()) + ", processing " + std::to_string(queue.pendingProcessingCount())
           + ", indexing " + std::to_string(queue.indexingCount());
}

TEST(JobTest, KeysAndLabels)
{
    EXPECT_EQ(Job::lengthPrefixed(QStringLiteral("abc")), QStringLiteral("3:abc"));
    EXPECT_EQ(Job::lengthPrefixed(QString()), QStringLiteral("0:"));

    Job untouched;
    EXPECT_EQ(untouched.kind, quint32(Job::ImportDirectory));
    EXPECT_FALSE(untouched.userRequested);
    EXPECT_EQ(untouched.attempts, 0);

    const struct
    {
        Job job;
        const char *key;
        const char *label;
    } cases[] = {
        {levelJob(Job::HashDirectory, "d1", ""), "1:12:d10:", "/libraries/d1/"},
        {levelJob(Job::ImportDirectory, "d1", "live/intros"), "1:02:d111:live/intros", "live/intros"},
        {entryJob(Job::Analyze, "e7"), "1:32:e7", "intro.mov"},
        {entryJob(Job::Thumbnail, "e7"), "1:22:e7", "intro.mov"},
        {entryJob(Job::Playability, "e7", false, "intro.mov"), "1:42:e7", "intro.mov"},
        {entryJob(Job::Optimize, "e7"), "1:52:e7", "Optimizing intro.mov"},
        // Unknown kinds are keyed by their entry and have no label.
        {entryJob(7, "e7"), "1:72:e7", ""},
        {entryJob(12, "e7"), "2:122:e7", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.job.dedupKey(), QLatin1String(c.key));
        EXPECT_EQ(c.job.label(), QLatin1String(c.label));
    }

    // Neither paths, origin nor attempts make a job different work.
    Job retried = levelJob(Job::ImportDirectory, "d1", "a", true);
    retried.attempts = 1;
    retried.absolutePath = QStringLiteral("/elsewhere");
    EXPECT_EQ(retried.dedupKey(), levelJob(Job::ImportDirectory, "d1", "a").dedupKey());
    // The length prefix keeps "d1"+"1a" apart from "d11"+"a".
    EXPECT_NE(levelJob(Job::HashDirectory, "d1", "1a").dedupKey(), levelJob(Job::HashDirectory, "d11", "a").dedupKey());
}

TEST(JobTest, TravelsThroughQueuedCallsByName)
{
    Job::registerMetaTypes();
    EXPECT_TRUE(QMetaType::fromName("Job").isValid());
    EXPECT_TRUE(QMetaType::fromName("QList<Job>").isValid());

    Job job = levelJob(Job::ImportDirectory, "d1", "a");
    job.files.append(ScannedFile{QStringLiteral("x.wav"), QStringLiteral("a/x.wav"), QStringLiteral("/l/a/x.wav"), 5, 9});
    const QVariant carried = QVariant::fromValue(QList<Job>{job});
    const QList<Job> back = carried.value<QList<Job>>();
    ASSERT_EQ(back.size(), 1);
    ASSERT_EQ(back.at(0).files.size(), 1);
    EXPECT_EQ(back.at(0).files.at(0).relativePath, QStringLiteral("a/x.wav"));
    EXPECT_EQ(back.at(0).files.at(0).modified, 9);
}

TEST(JobQueueTest, LanesAndCounts)
{
    const struct
    {
        Job job;
        int lane;
        int processing;
        int indexing;
    } cases[] = {
        {levelJob(Job::ImportDirectory, "d1", ""), 1, 0, 1},
        {levelJob(Job::HashDirectory, "d1", ""), 2, 0, 1},
        {entryJob(Job::Thumbnail, "e1"), 3, 1, 0},
        {entryJob(Job::Analyze, "e1"), 4, 1, 0},
        {entryJob(Job::Playability, "e1"), 5, 1, 0},
        {entryJob(Job::Optimize, "e1"), 6, 1, 0},
        {entryJob(7, "e1"), 6, 1, 0},
        // The operator's requests all go first; indexing still counts as
        // indexing, processing is no longer "pending in the background".
        {levelJob(Job::HashDirectory, "d1", "", true), 0, 0, 1},
        {entryJob(Job::Thumbnail, "e1", true), 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.job.dedupKey().toStdString());
        JobQueue queue;
        ASSERT_TRUE(queue.enqueue(c.job));
        EXPECT_EQ(JobQueue::laneFor(c.job), c.lane);
        EXPECT_EQ(queue.lane(c.lane).size(), 1);
        EXPECT_EQ(queue.size(), 1);
        EXPECT_EQ(queue.pendingProcessingCount(), c.processing);
        EXPECT_EQ(queue.indexingCount(), c.indexing);
    }
}

TEST(JobQueueTest, DuplicatesAndDisplacement)
{
    // Each step: the job offered, whether it is taken in, and the counts after.
    const struct
    {
        const char *what;
        Job job;
        bool added;
        const char *after;
    } steps[] = {
        {"background analysis", entryJob(Job::Analyze, "e7"), true, "size 1, processing 1, indexing 0"},
        {"the same again", entryJob(Job::Analyze, "e7", false, "/other/path.mov"), false,
         "size 1, processing 1, indexing 0"},
        {"the operator's twin displaces it", entryJob(Job::Analyze, "e7", true), true,
         "size 1, processing 0, indexing 0"},
        {"a second operator request", entryJob(Job::Analyze, "e7", true), false, "size 1, processing 0, indexing 0"},
        {"a background one cannot displace it", entryJob(Job::Analyze, "e7"), false,
         "size 1, processing 0, indexing 0"},
        {"another kind for the same entry", entryJob(Job::Thumbnail, "e7"), true, "size 2, processing 1, indexing 0"},
        {"a folder level", levelJob(Job::HashDirectory, "d1", ""), true, "size 3, processing 1, indexing 1"},
        {"the operator's walk of it", levelJob(Job::HashDirectory, "d1", "", true), true,
         "size 3, processing 1, indexing 1"},
    };
    JobQueue queue;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(queue.enqueue(s.job), s.added);
        EXPECT_EQ(counts(queue), s.after);
    }
    const QList<Job> user = queue.lane(JobQueue::kUserLane);
    ASSERT_EQ(user.size(), 2);
    EXPECT_EQ(user.at(0).kind, quint32(Job::Analyze));
    EXPECT_TRUE(queue.lane(4).isEmpty());
    EXPECT_TRUE(queue.lane(2).isEmpty());

    EXPECT_FALSE(queue.removeBatchDuplicate(entryJob(Job::Analyze, "e7").dedupKey()));
    EXPECT_TRUE(queue.removeBatchDuplicate(entryJob(Job::Thumbnail, "e7").dedupKey()));
    EXPECT_FALSE(queue.removeBatchDuplicate(QStringLiteral("1:99:none")));
    EXPECT_FALSE(queue.remove(QStringLiteral("1:99:none")));
    EXPECT_TRUE(queue.remove(entryJob(Job::Analyze, "e7").dedupKey()));
    EXPECT_EQ(counts(queue), "size 1, processing 0, indexing 1");

    queue.clear();
    EXPECT_EQ(counts(queue), "size 0, processing 0, indexing 0");
    for (const auto &s : steps)
        queue.enqueue(s.job);
    EXPECT_EQ(counts(queue), "size 3, processing 1, indexing 1");
}

TEST(JobQueueTest, TakesTheFirstAdmittedFrontInLaneOrder)
{
    JobQueue queue;
    const Job refused = entryJob(Job::Optimize, "e1", true);
    const Job first = entryJob(Job::Thumbnail, "e2");
    const Job second = entryJob(Job::Thumbnail, "e3");
    const Job analysis = entryJob(Job::Analyze, "e2");
    for (const Job &job : {refused, first, second, analysis})
        ASSERT_TRUE(queue.enqueue(job));

    const auto notOptimize = [](const Job &job) { return job.kind != Job::Optimize; };
    // The refused front of lane 0 does not hold back lane 3.
    std::optional<Job> taken = queue.takeNext(notOptimize);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->entryId, QStringLiteral("e2"));
    EXPECT_EQ(taken->kind, quint32(Job::Thumbnail));

    // While it runs, the same work can wait again.
    EXPECT_TRUE(queue.enqueue(*taken));

    // A refused front holds back the jobs behind it in its own lane.
    const auto onlyE2 = [](const Job &job) { return job.entryId == QLatin1String("e2"); };
    taken = queue.takeNext(onlyE2);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->kind, quint32(Job::Analyze));

    EXPECT_FALSE(queue.takeNext([](const Job &) { return false; }));
    EXPECT_EQ(queue.size(), 3);
    const QList<Job> lane3 = queue.lane(3);
    ASSERT_EQ(lane3.size(), 2);
    EXPECT_EQ(lane3.at(0).entryId, QStringLiteral("e3"));

    JobQueue empty;
    EXPECT_FALSE(empty.takeNext([](const Job &) { return true; }));
}

} // namespace
