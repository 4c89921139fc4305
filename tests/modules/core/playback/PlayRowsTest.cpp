#include "modules/core/playback/PlayRows.h"

#include "tests/modules/core/playback/BusRecorder.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

using playbacktest::BusRecorder;

// Rows on a media clock the test sets, converting ns to ms plus a fixed
// epoch offset, counting every conversion.
class PlayRowsFixture : public ::testing::Test
{
protected:
    static constexpr qint64 kEpochMs = 1'700'000'000'000;

    PlayRows makeRows()
    {
        return PlayRows(
            PlaybackSource::Sequence, [this] { return nowNs; },
            [this](qint64 ns) {
                ++conversions;
                return kEpochMs + ns / 1'000'000;
            });
    }

    qint64 nowNs = 5'000'000'000;
    int conversions = 0;
    PlaybackEventBus bus;
    BusRecorder recorder{bus};
};

// Start events: a play without a presentation time is stamped now and marked
// unconfirmed; a timed one is confirmed; one media time converts once.
TEST_F(PlayRowsFixture, OpenStampsTheStartAndMarksUntimedPlaysUnconfirmed)
{
    PlayRows rows = makeRows();
    rows.setBus(&bus);
    const QList<QString> canvases{QStringLiteral("c1"), QStringLiteral("c2")};

    const QString untimed = rows.open(QStringLiteral("key"), QStringLiteral("m1"), canvases, 0, QStringLiteral("north"));
    const QString timedA = rows.open(QStringLiteral("key"), QStringLiteral("m2"), canvases, 7'000'000'000, {});
    const QString timedB = rows.open(QStringLiteral("other"), QStringLiteral("m3"), {}, 7'000'000'000, {});

    ASSERT_EQ(recorder.started.size(), 3u);
    const PlaybackEvent &first = recorder.started[0];
    EXPECT_EQ(first.playId, untimed);
    EXPECT_EQ(first.mediaEntryId, QStringLiteral("m1"));
    EXPECT_EQ(first.canvasIds, canvases);
    EXPECT_EQ(first.source, PlaybackSource::Sequence);
    EXPECT_EQ(first.atMs, kEpochMs + 5000);
    EXPECT_EQ(first.section, QStringLiteral("north"));
    EXPECT_EQ(first.reason, PlaybackStopReason::Stopped);
    EXPECT_TRUE(first.unconfirmed);

    EXPECT_FALSE(recorder.started[1].unconfirmed);
    EXPECT_EQ(recorder.started[1].atMs, kEpochMs + 7000);
    EXPECT_EQ(recorder.started[2].atMs, recorder.started[1].atMs);
    EXPECT_EQ(conversions, 2) << "the second open at one media time must reuse the conversion";

    EXPECT_NE(untimed, timedA);
    EXPECT_NE(timedA, timedB);
    EXPECT_EQ(rows.router().playsFor(QStringLiteral("key")).size(), 2);
}

// A stop carries the caller's time, reason and flag but never a section, and
// keeps the play reachable for late spans.
TEST_F(PlayRowsFixture, CloseEmitsTheStopAndRetiresThePlay)
{
    PlayRows rows = makeRows();
    rows.setBus(&bus);
    const QString play = rows.open(QStringLiteral("key"), QStringLiteral("m1"), {}, 0, QStringLiteral("north"));

    rows.close(QString(), QStringLiteral("m1"), {}, 123, PlaybackStopReason::Covered, false);
    EXPECT_TRUE(recorder.stopped.empty());
    EXPECT_EQ(rows.router().playsFor(QStringLiteral("key")), QList<QString>{play});

    rows.close(play, QStringLiteral("m1"), {QStringLiteral("c1")}, kEpochMs + 9000, PlaybackStopReason::SlotEnded,
               true);
    ASSERT_EQ(recorder.stopped.size(), 1u);
    const PlaybackEvent &stop = recorder.stopped[0];
    EXPECT_EQ(stop.playId, play);
    EXPECT_EQ(stop.atMs, kEpochMs + 9000);
    EXPECT_TRUE(stop.section.isEmpty());
    EXPECT_EQ(stop.reason, PlaybackStopReason::SlotEnded);
    EXPECT_TRUE(stop.unconfirmed);
    EXPECT_TRUE(rows.router().playsFor(QStringLiteral("key")).isEmpty());
    ASSERT_EQ(rows.router().retiredPlays().size(), 1);
    EXPECT_EQ(rows.router().retiredPlays()[0].closedMs, kEpochMs + 9000);
    EXPECT_FALSE(rows.router().retiredPlays()[0].playedOut);

    const QString second = rows.open(QStringLiteral("key"), QStringLiteral("m1"), {}, 0, {});
    rows.close(second, QStringLiteral("m1"), {}, kEpochMs + 9500, PlaybackStopReason::Stopped, false, true);
    ASSERT_EQ(rows.router().retiredPlays().size(), 2);
    EXPECT_TRUE(rows.router().retiredPlays()[1].playedOut);
}

TEST_F(PlayRowsFixture, WithoutABusPlaysAreStillBoundAndUnboundButNothingIsEmitted)
{
    PlayRows rows = makeRows();
    QSignalSpy interrupted(&bus, &PlaybackEventBus::itemInterrupted);
    QSignalSpy resumed(&bus, &PlaybackEventBus::itemResumed);

    const QString play = rows.open(QStringLiteral("key"), QStringLiteral("m1"), {}, 0, {});
    EXPECT_EQ(play.size(), 36);
    EXPECT_EQ(rows.router().playsFor(QStringLiteral("key")), QList<QString>{play});
    rows.interrupt(play, PlaybackInterruption::Paused, 1);
    rows.resume(play, 2);
    rows.close(play, QStringLiteral("m1"), {}, 3, PlaybackStopReason::Stopped, false);

    EXPECT_TRUE(rows.router().playsFor(QStringLiteral("key")).isEmpty());
    EXPECT_EQ(rows.router().retiredPlays().size(), 1);
    EXPECT_TRUE(recorder.started.empty());
    EXPECT_TRUE(recorder.stopped.empty());
    EXPECT_EQ(interrupted.count(), 0);
    EXPECT_EQ(resumed.count(), 0);

    rows.setBus(&bus);
    rows.interrupt(play, PlaybackInterruption::Covered, 4);
    ASSERT_EQ(interrupted.count(), 1);
    EXPECT_EQ(interrupted[0][1].value<PlaybackInterruption>(), PlaybackInterruption::Covered);
    EXPECT_EQ(interrupted[0][2].toLongLong(), 4);
}

// The show cores emit on the show thread; a receiver on the GUI thread must
// get every signal queued, in the order emitted, with the registered names.
TEST(PlaybackEventBusTest, WorkerThreadEmissionsReachAGuiReceiverQueuedInOrder)
{
    PlaybackEventBus bus;
    EXPECT_EQ(QMetaType::fromName("PlaybackEvent"), QMetaType::fromType<PlaybackEvent>());
    EXPECT_EQ(QMetaType::fromName("PlaybackSpan"), QMetaType::fromType<PlaybackSpan>());
    EXPECT_EQ(QMetaType::fromName("PlaybackInterruption"), QMetaType::fromType<PlaybackInterruption>());

    std::vector<std::string> seen;
    const QThread *gui = QThread::currentThread();
    bool allOnGui = true;
    QObject receiver;
    QObject::connect(&bus, &PlaybackEventBus::itemStarted, &receiver, [&](const PlaybackEvent &ev) {
        allOnGui = allOnGui && QThread::currentThread() == gui;
        seen.push_back("started " + ev.playId.toStdString());
    });
    QObject::connect(&bus, &PlaybackEventBus::itemSpan, &receiver,
                     [&](const QString &play, const QString &, const PlaybackSpan &span) {
                         allOnGui = allOnGui && QThread::currentThread() == gui;
                         seen.push_back("span " + play.toStdString() + " " + std::to_string(span.mediaOutNs));
                     });
    QObject::connect(&bus, &PlaybackEventBus::itemStopped, &receiver, [&](const PlaybackEvent &ev) {
        allOnGui = allOnGui && QThread::currentThread() == gui;
        seen.push_back("stopped " + ev.playId.toStdString());
    });

    std::unique_ptr<QThread> worker(QThread::create([&bus] {
        PlaybackEvent ev;
        ev.playId = QStringLiteral("p");
        emit bus.itemStarted(ev);
        PlaybackSpan span;
        span.mediaOutNs = 42;
        emit bus.itemSpan(QStringLiteral("p"), QStringLiteral("c"), span);
        emit bus.itemStopped(ev);
    }));
    worker->start();
    worker->wait();
    EXPECT_TRUE(seen.empty()) << "delivery must be queued to the receiver's thread";

    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"started p", "span p 42", "stopped p"}));
    EXPECT_TRUE(allOnGui);
}

} // namespace
