#include "tests/modules/basecontent/BaseContentTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace basecontenttest;
using Calls = std::vector<std::string>;

const QString kS = QStringLiteral("S");

// A stream primary with a backup image; the primary starts connecting.
struct StreamCanvas : Fixture
{
    StreamCanvas()
    {
        BaseCanvasSnapshot snapshot = canvas(3, {}, 1, QStringLiteral("file:///backup.png"));
        snapshot.streams[kS] = {true, 0};
        core.setStreamHolds({{kS, 1000}}, {});
        core.setCanvas(snapshot);
        core.onStreamState(kS, 0);
        calls();
    }
};

TEST(BaseContentStreams, ConnectingPrimaryGivesWayWithinOneTickAfterItsHold)
{
    StreamCanvas f;
    f.advanceTo(1000 + 500);
    EXPECT_TRUE(f.calls().empty());
    f.advanceTo(1000 + 1000);
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:backup#2", "release base:C:primary#1 now"}));
    EXPECT_EQ(f.core.activeContent(QStringLiteral("C")), QStringLiteral("base:C:backup"));
}

TEST(BaseContentStreams, ReturningPrimaryTakesOverAfterThreeSecondsLive)
{
    StreamCanvas f;
    f.core.onStreamState(kS, 3);
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:backup#2", "release base:C:primary#1 now"}));
    f.core.onStreamState(kS, 1);
    EXPECT_TRUE(f.calls().empty());
    f.advanceTo(1000 + 2500);
    EXPECT_TRUE(f.calls().empty());
    // Lost again before the three seconds: the backup stays.
    f.core.onStreamState(kS, 3);
    f.core.onStreamState(kS, 1);
    f.advanceTo(1000 + 5000);
    EXPECT_TRUE(f.calls().empty());
    f.advanceTo(1000 + 6000);
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:primary#3", "release base:C:backup#2 now"}));
}

TEST(BaseContentStreams, StalledPrimaryStays)
{
    StreamCanvas f;
    f.core.onStreamState(kS, 1);
    f.core.onStreamState(kS, 2);
    f.advanceTo(1000 + 10000);
    EXPECT_TRUE(f.calls().empty());
    EXPECT_EQ(f.core.activeContent(QStringLiteral("C")), QStringLiteral("stream:S"));
}

TEST(BaseContentStreams, ReleasedStreamMovesCanvasesOffUntilItStops)
{
    StreamCanvas f;
    f.core.releaseStream(kS);
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:backup#2", "release base:C:primary#1 now"}));
    f.core.onRunning(kS, {false, 3});
    f.core.onRunning(kS, {true, 1});
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:primary#3", "release base:C:backup#2 now"}))
        << "a running stream already live counts as live long enough";
}

TEST(BaseContentStreams, HoldTableReappliesOnlyTheCanvasesNamingTheStream)
{
    StreamCanvas f;
    f.core.setStreamHolds({{kS, 0}}, QStringLiteral("other"));
    EXPECT_TRUE(f.calls().empty());
    f.core.setStreamHolds({{kS, 0}}, kS);
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:backup#2", "release base:C:primary#1 now"}));
}

} // namespace
