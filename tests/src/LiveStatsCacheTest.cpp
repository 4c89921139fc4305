// Live input statistics as the streams strip polls them: each call returns
// the engine's previous answer and asks for the next one, never waiting for
// the engine's thread.

#include "src/InitSequence.h"
#include "src/LiveStatsCache.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "tests/src/CompositionTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Answers from a thread of its own, as the video engine does from the show
// thread.
class AnsweringEngine : public QObject
{
public:
    engine::LiveInputStats liveInputStats(const QString &id) const
    {
        ++asked;
        engine::LiveInputStats stats;
        if (id == QLatin1String("stream:a")) {
            stats.source.width = 1280;
            stats.source.height = 720;
            stats.source.periodNs = 40'000'000 + asked;
        }
        return stats;
    }

    mutable std::atomic<int> asked{0};
};

class LiveStatsCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        thread.start();
        engineObject.moveToThread(&thread);
    }
    void TearDown() override
    {
        thread.quit();
        thread.wait();
    }

    // Until the cache holds an answer for the input with that period.
    void arrive(const QString &id, qint64 periodNs)
    {
        while (!cache.contains(id) || cache.value(id).source.periodNs != periodNs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QThread thread;
    AnsweringEngine engineObject;
    QObject receiver;
    LiveStatsCache cache;
};

TEST_F(LiveStatsCacheTest, FirstCallIsTheDefaultRecordThenTheEnginesAnswer)
{
    const QString a = QStringLiteral("stream:a");
    const engine::LiveInputStats first = askLiveStats(cache, &engineObject, &receiver, a);
    EXPECT_EQ(first.source.width, 0);
    EXPECT_EQ(first.source.periodNs, 0);
    arrive(a, 40'000'001);

    const engine::LiveInputStats second = askLiveStats(cache, &engineObject, &receiver, a);
    EXPECT_EQ(second.source.width, 1280);
    EXPECT_EQ(second.source.height, 720);
    EXPECT_EQ(second.source.periodNs, 40'000'001) << "the answer to the first request";
    arrive(a, 40'000'002);
    EXPECT_EQ(askLiveStats(cache, &engineObject, &receiver, a).source.periodNs, 40'000'002);

    // An input the engine does not know stays the default record.
    const QString unknown = QStringLiteral("stream:unknown");
    askLiveStats(cache, &engineObject, &receiver, unknown);
    arrive(unknown, 0);
    EXPECT_EQ(askLiveStats(cache, &engineObject, &receiver, unknown).source.width, 0);
}

TEST_F(LiveStatsCacheTest, AnswerForAGoneReceiverIsDroppedAndNoEngineAsksNothing)
{
    const QString a = QStringLiteral("stream:a");
    {
        QObject gone;
        askLiveStats(cache, &engineObject, &gone, a);
    }
    // Answers come back in the order asked: once the next one is in, the
    // first was dropped.
    askLiveStats(cache, &engineObject, &receiver, QStringLiteral("stream:b"));
    arrive(QStringLiteral("stream:b"), 0);
    EXPECT_FALSE(cache.contains(a));

    EXPECT_EQ(askLiveStats<AnsweringEngine>(cache, nullptr, &receiver, a).source.width, 0);
    EXPECT_EQ(engineObject.asked.load(), 2);
}

TEST(InitSequenceLiveStats, WithoutStreamsTheStripCallbacksAnswerNoStream)
{
    ConfigManager config;
    CoreManager core;
    InitSequence root(&config, &core, nullptr, nullptr, composition_test::rootOptions({}));
    EXPECT_EQ(root.liveStatsFor(QStringLiteral("stream:a")).source.width, 0);
    EXPECT_EQ(root.streamFrameSize(QStringLiteral("a")), QSize(-1, -1));
    EXPECT_EQ(root.streamRateWarning(QStringLiteral("a")), QString());
}

} // namespace
