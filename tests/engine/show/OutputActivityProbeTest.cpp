#include "engine/show/OutputActivityProbe.h"

#include "engine/show/Show.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using show::OutputActivityProbe;

QList<QString> keys(std::initializer_list<const char *> items)
{
    QList<QString> out;
    for (const char *item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

std::vector<bool> liveSignals(const QSignalSpy &spy)
{
    std::vector<bool> out;
    for (const QList<QVariant> &args : spy)
        out.push_back(args[0].toBool());
    return out;
}

TEST(OutputActivityProbeTest, GoesLiveWithTheFirstClaimAndQuietWithTheLast)
{
    OutputActivityProbe probe;
    QSignalSpy live(&probe, &OutputActivityProbe::liveChanged);

    probe.onAir(QStringLiteral("a"), keys({"canvas:1"}));
    probe.onAir(QStringLiteral("b"), keys({"canvas:2", "bus:main"}));
    EXPECT_TRUE(probe.isLive());
    probe.offAir(QStringLiteral("a"), keys({"canvas:1"}));
    EXPECT_TRUE(probe.isLive());
    probe.offAir(QStringLiteral("b"), keys({"canvas:2", "bus:main"}));
    EXPECT_FALSE(probe.isLive());
    EXPECT_EQ(liveSignals(live), (std::vector<bool>{true, false}));
}

TEST(OutputActivityProbeTest, ReportsThatTouchNothingOnAirAreSilent)
{
    OutputActivityProbe probe;
    QSignalSpy live(&probe, &OutputActivityProbe::liveChanged);

    probe.onAir(QStringLiteral("a"), {});
    EXPECT_FALSE(probe.isLive());
    probe.offAir(QStringLiteral("never"), keys({"canvas:1"}));
    probe.remapped(QStringLiteral("never"), keys({"canvas:1"}), {});
    EXPECT_TRUE(live.isEmpty());

    probe.onAir(QStringLiteral("a"), keys({"canvas:1", "canvas:2"}));
    probe.offAir(QStringLiteral("a"), keys({"canvas:1"}));
    EXPECT_TRUE(probe.isLive());
    // A key the claim never had changes nothing either.
    probe.offAir(QStringLiteral("a"), keys({"canvas:9"}));
    EXPECT_TRUE(probe.isLive());
    EXPECT_EQ(liveSignals(live), (std::vector<bool>{true}));
}

TEST(OutputActivityProbeTest, ARemapStaysLiveUnlessItEmptiesTheLastClaim)
{
    OutputActivityProbe probe;
    QSignalSpy live(&probe, &OutputActivityProbe::liveChanged);
    probe.onAir(QStringLiteral("a"), keys({"canvas:1"}));

    probe.remapped(QStringLiteral("a"), keys({"canvas:1"}), keys({"canvas:2"}));
    EXPECT_TRUE(probe.isLive());
    EXPECT_EQ(live.count(), 1);

    probe.remapped(QStringLiteral("a"), keys({"canvas:2"}), {});
    EXPECT_FALSE(probe.isLive());
    EXPECT_EQ(liveSignals(live), (std::vector<bool>{true, false}));

    // The emptied claim is gone: a later remap cannot bring it back.
    probe.remapped(QStringLiteral("a"), {}, keys({"canvas:3"}));
    EXPECT_FALSE(probe.isLive());
    EXPECT_EQ(live.count(), 2);
}

TEST(OutputActivityProbeTest, AnotherThreadReadsTheSameAnswer)
{
    OutputActivityProbe probe;
    auto readElsewhere = [&probe] {
        std::atomic<bool> seen{false};
        std::unique_ptr<QThread> reader(QThread::create([&] { seen = probe.isLive(); }));
        reader->start();
        reader->wait();
        return seen.load();
    };
    EXPECT_FALSE(readElsewhere());
    probe.onAir(QStringLiteral("a"), keys({"canvas:1"}));
    EXPECT_TRUE(readElsewhere());
    probe.offAir(QStringLiteral("a"), keys({"canvas:1"}));
    EXPECT_FALSE(readElsewhere());
}

// The show reports on its own thread; the probe must see the reports on its
// thread, in the order the show sent them.
TEST(OutputActivityProbeTest, FollowsAShowReportingFromAnotherThread)
{
    show::Show show(show::Show::Deps{});
    OutputActivityProbe probe;
    probe.attachTo(nullptr);
    probe.attachTo(&show);
    QSignalSpy live(&probe, &OutputActivityProbe::liveChanged);
    bool handledOnProbeThread = true;
    QObject::connect(&probe, &OutputActivityProbe::liveChanged, &probe,
                     [&](bool) { handledOnProbeThread = handledOnProbeThread && QThread::currentThread() == probe.thread(); });

    std::unique_ptr<QThread> showThread(QThread::create([&show] {
        emit show.onAir(QStringLiteral("a"), keys({"canvas:1"}), 10);
        emit show.claimRemapped(QStringLiteral("a"), keys({"canvas:1"}), keys({"canvas:2"}));
        emit show.offAir(QStringLiteral("a"), keys({"canvas:2"}), 20);
    }));
    showThread->start();
    showThread->wait();
    EXPECT_TRUE(live.isEmpty());

    QCoreApplication::processEvents();
    EXPECT_EQ(liveSignals(live), (std::vector<bool>{true, false}));
    EXPECT_TRUE(handledOnProbeThread);
}

} // namespace
