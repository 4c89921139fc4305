#include "tests/modules/basecontent/BaseContentTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace basecontenttest;
using Calls = std::vector<std::string>;

const QString kUrl = QStringLiteral("file:///idle.mp4");
const QString kBackupUrl = QStringLiteral("file:///backup.png");

TEST(BaseContentCore, UnresolvedPrimaryFallsBackToTheBackup)
{
    Fixture f;
    f.core.setCanvas(canvas(1, QString(), 1, kBackupUrl));
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:backup#1"}));
    ASSERT_EQ(f.show.submitted.size(), 1);
    const show::Claim &claim = f.show.submitted[0];
    EXPECT_EQ(claim.owner, QStringLiteral("base"));
    EXPECT_EQ(claim.source.location, kBackupUrl);
    EXPECT_EQ(claim.source.kind, show::SourceSpec::Media);
    EXPECT_EQ(claim.source.playback.loopCount, -1);
    EXPECT_EQ(claim.priority, 0);
    EXPECT_EQ(claim.reaction.busMode, 1);
    EXPECT_EQ(claim.reaction.cutOut, 1);
    EXPECT_EQ(claim.reaction.fadeOutMs, -1);
    EXPECT_EQ(f.core.activeContent(QStringLiteral("C")), QStringLiteral("base:C:backup"));
    EXPECT_FALSE(f.core.isVisible(QStringLiteral("C")));

    // Neither source usable: nothing is claimed.
    Fixture empty;
    empty.core.setCanvas(canvas(1, QString(), 0));
    EXPECT_TRUE(empty.calls().empty());
}

TEST(BaseContentCore, ClipSoundPlaysOnTheCanvasBuses)
{
    Fixture f;
    f.core.setCanvas(canvas(2, kUrl, 0, {}, {"b1", "b2"}));
    ASSERT_EQ(f.show.submitted.size(), 1);
    const show::Claim &claim = f.show.submitted[0];
    QStringList keys;
    for (const ctl::OutputId &output : claim.outputs)
        keys << QString::fromStdString(output.toKey());
    EXPECT_EQ(keys, (QStringList{"canvas:C", "bus:b1", "bus:b2"}));
    EXPECT_EQ(claim.source.audioBusIds, (QStringList{"b1", "b2"}));
    EXPECT_EQ(claim.source.canvasIds, QStringList{"C"});
}

TEST(BaseContentCore, ReplacedClaimRetiresUntilItsSuccessorIsOnAir)
{
    Fixture f;
    f.core.setCanvas(canvas(2, kUrl, 0, {}, {"b1"}));
    f.onAir(QStringLiteral("base:C:primary#1"));
    f.calls();

    // Only the bus list changes: a new run of the same source.
    f.core.setCanvas(canvas(2, kUrl, 0, {}, {"b2"}));
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:primary#2", "release base:C:primary#1 now"}));
    EXPECT_TRUE(f.core.isVisible(QStringLiteral("C"))) << "the retiring claim still shows";

    f.core.setCanvas(canvas(2, QStringLiteral("file:///other.mp4"), 0, {}, {"b2"}));
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:primary#3", "release base:C:primary#2 now"}));
    f.onAir(QStringLiteral("base:C:primary#3"));
    EXPECT_TRUE(f.calls().empty()) << "the replaced claim is forgotten without a second release";

    // Disabled: released at once, nothing retires.
    BaseCanvasSnapshot off = canvas(2, QStringLiteral("file:///other.mp4"), 0, {}, {"b2"});
    off.enabled = false;
    f.core.setCanvas(off);
    EXPECT_EQ(f.calls(), (Calls{"release base:C:primary#3 now"}));
    EXPECT_EQ(f.core.activeContent(QStringLiteral("C")), QString());
    EXPECT_FALSE(f.core.isVisible(QStringLiteral("C")));
}

TEST(BaseContentCore, MirrorReportsEachChangeOnce)
{
    Fixture f;
    f.core.setCanvas(canvas(1, kUrl));
    f.core.setCanvas(canvas(1, kUrl));
    EXPECT_EQ(f.takeMirrors(), QStringList{"C base:C:primary hidden"});
    f.onAir(QStringLiteral("base:C:primary#1"));
    f.onAir(QStringLiteral("base:C:primary#1"));
    EXPECT_EQ(f.takeMirrors(), QStringList{"C base:C:primary visible"});
    emit f.show.offAir(QStringLiteral("base:C:primary#1"), {QStringLiteral("canvas:C")}, 0);
    EXPECT_EQ(f.takeMirrors(), QStringList{"C base:C:primary hidden"});
    f.core.removeCanvas(QStringLiteral("C"));
    EXPECT_TRUE(f.takeMirrors().isEmpty());
    EXPECT_EQ(f.calls().back(), "release base:C:primary#1 now");
}

TEST(BaseContentCore, StreamSoundWaitsForItsPictureOnAVideoKey)
{
    Fixture f;
    f.core.setCanvas(canvas(3, {}, 0, {}, {"b1"}));
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:primary#1"}));
    EXPECT_EQ(f.show.submitted[0].source.location, QStringLiteral("stream:S"));
    EXPECT_EQ(f.core.activeContent(QStringLiteral("C")), QStringLiteral("stream:S"));

    f.onAir(QStringLiteral("base:C:primary#1"), {QStringLiteral("bus:b1")});
    EXPECT_TRUE(f.calls().empty()) << "a bus key does not make the canvas visible";
    f.onAir(QStringLiteral("base:C:primary#1"), {QStringLiteral("zone:C#top")});
    EXPECT_EQ(f.calls(), (Calls{"submit base-audio:C#2"}));
    const show::Claim &audio = f.show.submitted.back();
    EXPECT_EQ(audio.source.kind, show::SourceSpec::LiveInput);
    EXPECT_EQ(audio.source.location, QStringLiteral("stream:S"));
    EXPECT_EQ(audio.reaction.fadeInMs, 500);
    EXPECT_EQ(audio.reaction.fadeOutMs, 500);

    // A starter fading others on b1 stops the stream's sound until it ends.
    f.core.fadeOthers(QStringLiteral("hotbutton_1"), {"other"});
    EXPECT_TRUE(f.calls().empty());
    f.core.fadeOthers(QStringLiteral("hotbutton_1"), {"b1"});
    EXPECT_EQ(f.calls(), (Calls{"release base-audio:C#2 now fade 500"}));
    f.core.starterStopped(QStringLiteral("hotbutton_1"));
    EXPECT_EQ(f.calls(), (Calls{"submit base-audio:C#3"}));
}

TEST(BaseContentCore, FadingStarterPausesAndResumesAClipsSound)
{
    Fixture f;
    f.core.setCanvas(canvas(2, kUrl, 0, {}, {"b1"}));
    f.onAir(QStringLiteral("base:C:primary#1"));
    f.calls();
    f.core.fadeOthers(QStringLiteral("sequence_7"), {"b1", "b9"});
    EXPECT_EQ(f.calls(), (Calls{"audioPause base:C:primary#1 fade 500"}));
    f.core.starterStopped(QStringLiteral("nobody"));
    EXPECT_TRUE(f.calls().empty());
    f.core.starterStopped(QStringLiteral("sequence_7"));
    EXPECT_EQ(f.calls(), (Calls{"audioResume base:C:primary#1 fade 500"}));
}

TEST(BaseContentCore, FailedSourceIsRetriedOnceOnTheNextTurn)
{
    Fixture f;
    f.core.setCanvas(canvas(1, kUrl));
    f.calls();
    emit f.show.sourceFailed(QStringLiteral("base:C:primary#1"), QStringLiteral("unreadable"));
    emit f.show.sourceFailed(QStringLiteral("base:C:primary#1"), QStringLiteral("unreadable"));
    EXPECT_TRUE(f.calls().empty()) << "nothing at once";
    f.settle();
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:primary#2"}));
    emit f.show.sourceFailed(QStringLiteral("base:C:primary#2"), QStringLiteral("unreadable"));
    f.settle();
    EXPECT_EQ(f.calls(), (Calls{"submit base:C:primary#3"}));
}

} // namespace

#include "modules/basecontent/runtime/StarterFades.h"

namespace {

// Any show core that announces fades: hot buttons and sequences alike.
class FakeStarters : public QObject
{
    Q_OBJECT
signals:
    void fadeOthersRequested(const QString &starterId, const QStringList &busIds);
    void stopAnnounced(const QString &starterId);
};

TEST(BaseContentCore, StarterFadesReachTheCore)
{
    using namespace basecontenttest;
    Fixture f;
    FakeStarters starters;
    show_reports::connectStarterFades(&f.core, &starters);
    show_reports::connectStarterFades<FakeStarters>(&f.core, nullptr);
    f.core.setCanvas(canvas(2, QStringLiteral("file:///idle.mp4"), 0, {}, {"b1"}));
    f.onAir(QStringLiteral("base:C:primary#1"));
    f.calls();
    emit starters.fadeOthersRequested(QStringLiteral("hotbutton_3"), {"b1"});
    emit starters.stopAnnounced(QStringLiteral("hotbutton_3"));
    EXPECT_EQ(f.calls(), (std::vector<std::string>{"audioPause base:C:primary#1 fade 500",
                                                   "audioResume base:C:primary#1 fade 500"}));
}

} // namespace

#include "BaseContentShowCoreTest.moc"
