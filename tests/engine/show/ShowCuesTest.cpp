// Cues and reveals on canvases presenting at 50 Hz: where a source is cued
// for its planned start, how long a group waits for a picture still shown,
// how a missed start moves later, and prepared sources.

#include "tests/engine/show/ShowTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace showtest;
using show::ShowTestAccess;

show::Claim mediaClaim(const QString &id, show::Timing timing = {}, qint64 offsetNs = 0)
{
    show::Claim claim = claimOf(id, directortest::mediaSpec("m"), {out("canvas:a")}, timing);
    claim.startOffsetNs = offsetNs;
    return claim;
}

std::string cueAt(qint64 positionNs)
{
    return "cue m " + std::to_string(positionNs);
}

TEST(ShowCues, ASourceIsCuedWhereItStandsAtTheGroupsFirstSlot)
{
    const struct
    {
        const char *name;
        qint64 offsetNs;
        qint64 aheadNs; // T from now
        std::vector<std::string> cues;
    } cases[] = {
        {"from its beginning, the slot after T", 0, 5 * kMs, {}},
        {"10 s in, the slot at T", 10 * kSecond, kSecond, {cueAt(10 * kSecond)}},
        {"10 s in, the slot 15 ms after T", 10 * kSecond, 5 * kMs, {cueAt(10 * kSecond + 15 * kMs)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShowFixture f;
        const qint64 t = f.nowNs + c.aheadNs;
        f.s().submit({mediaClaim("c1", at(t), c.offsetNs)});
        emit f.video.sourceReady("m");
        f.advanceTo(std::max(f.nowNs, t - 500 * kMs)); // due
        f.advanceTo(t);
        EXPECT_EQ(f.video.only("cue"), c.cues);
        EXPECT_NE(f.live("c1"), nullptr);
    }
}

// A now claim whose playing source is still pictured on its canvas, by the
// claim it replaces, waits for that picture: at most 3 s, or until the
// canvas lets it go, which a control section announces only once it ends.
TEST(ShowCues, AGroupWaitsAtMostThreeSecondsForAPictureStillOnItsCanvas)
{
    enum class Until { Deadline, ReleasedInAControlSection };
    for (const Until until : {Until::Deadline, Until::ReleasedInAControlSection}) {
        SCOPED_TRACE(until == Until::Deadline ? "deadline" : "released");
        ShowFixture f;
        f.s().submit({mediaClaim("c1")});
        emit f.video.sourceReady("m");
        ASSERT_EQ(f.log->air().size(), 1u);
        f.s().release("c1", show::Timing{});
        f.s().submit({mediaClaim("c2")});
        const qint64 firstLook = f.nowNs;
        f.advanceTo(firstLook + 2900 * kMs);
        EXPECT_EQ(f.live("c2"), nullptr) << "the picture is still on the canvas";

        if (until == Until::Deadline) {
            f.advanceTo(firstLook + 3 * kSecond);
            EXPECT_NE(f.live("c2"), nullptr);
            EXPECT_TRUE(f.video.only("cue").empty()) << "goes ahead without a cue";
            continue;
        }
        ShowTestAccess::inControl(f.s(), [&] {
            f.canvases.listener()->contentReleased(out("canvas:a"), "m");
            EXPECT_TRUE(f.video.only("cue").empty()) << "not while the section runs";
        });
        EXPECT_EQ(f.video.only("cue"), std::vector<std::string>{cueAt(0)}) << "rewound for its new start";
        emit f.video.sourceReady("m");
        EXPECT_NE(f.live("c2"), nullptr);
    }
}

TEST(ShowCues, AMissedStartMovesLaterWithALeadThatAtLeastDoubles)
{
    ShowFixture f;
    const qint64 t0 = f.nowNs;
    // Cued when opened, for the first slot one frame ahead.
    f.s().submit({mediaClaim("c1", {}, 10 * kSecond)});
    const auto reveal = [&f] { return ShowTestAccess::reveals(f.s()).cbegin().value(); };

    const struct
    {
        qint64 readyAt; // from t0
        qint64 lead;
        qint64 start; // from t0
    } looks[] = {
        // 100 ms of cueing: the lead is what it took.
        {100 * kMs, 100 * kMs, 220 * kMs},
        // 150 ms this time, but never less than twice the last lead.
        {250 * kMs, 200 * kMs, 480 * kMs},
    };
    for (const auto &look : looks) {
        f.nowNs = t0 + look.readyAt;
        emit f.video.sourceReady("m");
        EXPECT_EQ(f.live("c1"), nullptr);
        ASSERT_EQ(ShowTestAccess::reveals(f.s()).size(), 1);
        EXPECT_EQ(reveal().leadNs, look.lead);
        EXPECT_EQ(reveal().startNs, t0 + look.start);
    }
    EXPECT_EQ(f.video.only("cue"), std::vector<std::string>(3, cueAt(10 * kSecond)));

    emit f.video.sourceReady("m"); // in time
    ASSERT_NE(f.live("c1"), nullptr);
    EXPECT_EQ(f.live("c1")->appliedAtNs, t0 + 480 * kMs);
}

// The cue made two seconds ahead is the reveal's: when the source is ready
// only after its time, the start is moved by the whole time since that cue.
TEST(ShowCues, ACueMadeWhenTheGroupWasOpenedIsReusedWithItsStart)
{
    ShowFixture f;
    const qint64 t = f.nowNs + 3 * kSecond;
    f.s().submit({mediaClaim("c1", at(t), 10 * kSecond)});
    f.advanceTo(t - 2 * kSecond);
    ASSERT_EQ(f.video.only("cue"), std::vector<std::string>{cueAt(10 * kSecond)});
    ASSERT_TRUE(ShowTestAccess::openCues(f.s()).contains("m"));
    f.advanceTo(t - 500 * kMs);
    f.advanceTo(t + 100 * kMs);

    emit f.video.sourceReady("m");
    EXPECT_FALSE(ShowTestAccess::openCues(f.s()).contains("m"));
    ASSERT_EQ(ShowTestAccess::reveals(f.s()).size(), 1);
    const show::Show::Reveal reveal = ShowTestAccess::reveals(f.s()).cbegin().value();
    EXPECT_EQ(reveal.leadNs, 2100 * kMs);
    EXPECT_EQ(reveal.startNs, t + 2220 * kMs);
    EXPECT_EQ(f.video.only("cue"), (std::vector<std::string>{cueAt(10 * kSecond), cueAt(12220 * kMs)}));

    emit f.video.sourceReady("m");
    ASSERT_NE(f.live("c1"), nullptr);
    EXPECT_EQ(f.live("c1")->appliedAtNs, t + 2220 * kMs);
}

TEST(ShowCues, APreparedSourceChangesOnlyWhenItsDescriptionDoes)
{
    ShowFixture f;
    show::SourceSpec first = directortest::mediaSpec("m1");
    f.s().prepare("k", first);
    f.s().prepare("k", first);
    EXPECT_EQ(f.video.calls.size(), 1u) << "the same description again changes nothing";

    f.s().prepare("k", directortest::mediaSpec("m2"));
    EXPECT_EQ(f.video.calls, (std::vector<std::string>{"prepare m1 /media/m1.mp4 [a] buses [] audio ",
                                                        "prepare m2 /media/m2.mp4 [a] buses [] audio ",
                                                        "release m1", "teardown m1"}))
        << "the new source is held before the old one goes";
    EXPECT_EQ(ShowTestAccess::hints(f.s()).value("k").id, QStringLiteral("m2"));

    // A claim on the prepared source takes it over.
    f.s().submit({claimOf("c1", directortest::mediaSpec("m2"), {out("canvas:a")})});
    EXPECT_TRUE(ShowTestAccess::hints(f.s()).isEmpty());
    EXPECT_TRUE(f.director().owns("m2"));
    EXPECT_EQ(f.video.only("teardown").size(), 1u);
}

} // namespace
