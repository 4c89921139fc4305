// The face of one slot over the real manager's live buttons: the state word
// and chip, the time text, label sizes and ink, trigger marks and how little
// a running countdown publishes.
#include "modules/hotbuttons/viewmodels/HotButtonFaceViewModel.h"

#include "tests/modules/hotbuttons/viewmodels/ViewModelTestSupport.h"

#include <QSignalSpy>

namespace {

using Face = HotButtonFaceViewModel;
using Kind = engine::SourceTiming::Kind;

class FaceTest : public hotbutton_vm_test::ViewModelTest
{
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        face = std::make_unique<Face>(1);
        face->setTimeSource([this] { return now; });
    }
    void TearDown() override
    {
        face.reset();
        ViewModelTest::TearDown();
    }
    // Slot 1 plays a tone.
    void assign() { data(1)->addSourceFromMedia(importTone(QStringLiteral("tone.wav"))); }
    void liveSource()
    {
        HotButtonSource stream;
        stream.kind = HotButtonSource::Stream;
        stream.id = QStringLiteral("cam");
        data(1)->setSources({stream});
    }
    void reportLive(double positionSec)
    {
        engine::SourceTiming t;
        t.kind = Kind::LiveStream;
        t.positionNs = std::llround(positionSec * 1e9);
        t.state = engine::SourceTiming::Playing;
        feed(1)->update(t);
    }

    std::unique_ptr<Face> face;
    qint64 now = 0;
};

TEST(FaceRules, StateFollowsTheInputsInPriorityOrder)
{
    using In = Face::StateInputs;
    const struct
    {
        In in;
        const char *state;
    } cases[] = {
        {In{true, true, true, true, true, true, true, true, true}, "empty"},
        {In{false, true, true, true, true, true, true, true, true}, "error"},
        {In{false, false, true, true, true, true, true, true, true}, "live"},
        {In{false, false, false, true, true, true, true, true, true}, "gaveup"},
        {In{false, false, false, false, true, true, true, true, true}, "paused"},
        {In{false, false, false, false, false, true, true, true, true}, "fading"},
        {In{false, false, false, false, false, false, true, true, true}, "loop"},
        {In{false, false, false, false, false, false, false, true, true}, "ending"},
        {In{false, false, false, false, false, false, false, false, true}, "playing"},
        {In{}, "idle"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Face::deriveState(c.in), c.state);
}

TEST(FaceRules, LabelSizesAndInk)
{
    const struct
    {
        int fontSize, bucket, px;
    } sizes[] = {{-3, 0, 0}, {0, 0, 0}, {13, 1, 12}, {14, 2, 16}, {18, 2, 16}, {19, 3, 22}};
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.fontSize);
        EXPECT_EQ(Face::labelBucketFor(c.fontSize), c.bucket);
        EXPECT_EQ(Face::labelPxFor(c.fontSize), c.px);
    }
    EXPECT_EQ(Face::fontSizeForBucket(4), -1);
    EXPECT_EQ(Face::fontSizeForBucket(-1), -1);

    const struct
    {
        QColor fill;
        QColor ink;
    } inks[] = {{QColor("#063e67"), Qt::white}, {QColor(117, 117, 117), Qt::white}, {QColor(118, 118, 118), Qt::black},
                {QColor(Qt::red), Qt::black},   {QColor(Qt::white), Qt::black}};
    for (const auto &c : inks)
        EXPECT_EQ(Face::onColor(c.fill), c.ink) << c.fill.name().toStdString();
}

TEST_F(FaceTest, StateAndChipFromTheButtonItsClockAndItsMirror)
{
    assign();
    face->setHotButton(button(1));
    EXPECT_EQ(face->tileState(), "idle");

    hold(1, true);
    report(1, 10.0, 60);
    EXPECT_EQ(face->tileState(), "playing");
    EXPECT_EQ(face->chipText(), "");
    report(1, 9.99, 60);
    EXPECT_EQ(face->tileState(), "ending");

    report(1, 5, 60, engine::SourceTiming::Playing, 2, 0);
    EXPECT_EQ(face->tileState(), "loop") << "a loop outranks the end of its pass";
    EXPECT_EQ(face->chipText(), "↻ 1");

    hold(1, false, true);
    button(1)->setLostCanvasName(QStringLiteral("Ribbon"));
    EXPECT_EQ(face->tileState(), "gaveup");
    EXPECT_EQ(face->chipText(), "Ribbon taken");
    EXPECT_TRUE(face->paused());

    button(1)->setMediaMissing(true);
    EXPECT_EQ(face->tileState(), "error");
    EXPECT_EQ(face->chipText(), "Media missing");
    EXPECT_EQ(face->chipTone(), "danger");

    Face other(2);
    button(2)->setMediaMissing(true);
    other.setHotButton(button(2));
    EXPECT_EQ(other.tileState(), "empty") << "a slot without anything stays empty";
    EXPECT_EQ(other.chipText(), "");
}

TEST_F(FaceTest, TimeTextByWhatTheButtonDoes)
{
    assign();
    face->setHotButton(button(1));
    EXPECT_EQ(face->timeText(), "") << "idle without a planned length";
    button(1)->setPlannedLengthSec(30.4);
    EXPECT_EQ(face->timeText(), "0:31");

    hold(1, true);
    report(1, 65.2, 90);
    EXPECT_EQ(face->timeText(), "1:06");
    EXPECT_TRUE(face->timed());
    EXPECT_NEAR(face->progress(), 65.2 / 90, 1e-9);
    EXPECT_NEAR(face->progressRate(), -1.0 / 90, 1e-12);

    report(1, 65.2, 90, engine::SourceTiming::Paused);
    hold(1, false, true);
    EXPECT_EQ(face->progressRate(), 0) << "a paused clock does not move the dial";

    Face live(1);
    liveSource();
    hold(1, true);
    live.setHotButton(button(1));
    const struct
    {
        double position;
        const char *text;
    } cases[] = {{3725, "62:05"}, {65, "01:05"}};
    for (const auto &c : cases) {
        reportLive(c.position);
        EXPECT_EQ(live.tileState(), "live");
        EXPECT_EQ(live.timeText(), c.text);
    }
    EXPECT_EQ(live.chipText(), "LIVE");
    EXPECT_FALSE(live.timed());
}

TEST_F(FaceTest, LabelColoursCountAndTriggers)
{
    assign();
    data(1)->setDesc(QStringLiteral("Goal"));
    data(1)->setColor(QStringLiteral("#063e67"));
    data(1)->setFontSize(19);
    data(1)->setTriggers({{QStringLiteral("a"), HotButtonTrigger::OnStop, QStringLiteral("MuteBus"), {}},
                          {QStringLiteral("b"), HotButtonTrigger::OnPress, QStringLiteral("ToggleStream"), {}}});
    QStringList asked;
    face->setTriggerProblem([&](const HotButtonTrigger &t) {
        asked << t.id;
        return t.id == "b" ? QStringLiteral("notarget") : QStringLiteral("missing");
    });
    face->setHotButton(button(1));

    EXPECT_EQ(face->label(), "Goal");
    EXPECT_EQ(face->fill(), QColor("#063e67"));
    EXPECT_FALSE(face->hasInk()) << "the tile picks a contrasting ink";
    EXPECT_EQ(face->labelPx(), 22);
    EXPECT_TRUE(face->hasTriggers());
    EXPECT_FALSE(face->triggersOnly()) << "it has a source";
    EXPECT_EQ(face->triggerBadge(), "+1") << "the catalogue has no key labels yet";
    EXPECT_EQ(face->actionText(), "");
    EXPECT_EQ(asked.mid(asked.size() - 2), (QStringList{"b", "a"})) << "sorted by when they fire";
    EXPECT_EQ(face->chipText(), "Bus missing");
    EXPECT_EQ(face->chipTone(), "danger");

    data(1)->setFontColor(QStringLiteral("#ffcc00"));
    EXPECT_EQ(face->ink(), QColor("#ffcc00"));

    hold(1, true, false, 3);
    report(1, 20, 60);
    EXPECT_EQ(face->countText(), "3×");
    EXPECT_EQ(face->chipText(), "") << "no problem chip while playing";
}

TEST_F(FaceTest, ARunningCountdownPublishesOnlyWhatMoves)
{
    assign();
    hold(1, true);
    face->setHotButton(button(1));
    report(1, 30.0, 60);
    QSignalSpy changed(face.get(), &Face::changed);
    QSignalSpy times(face.get(), &Face::timeTextChanged);
    QSignalSpy progress(face.get(), &Face::progressChanged);

    QStringList shown;
    QObject::connect(face.get(), &Face::timeTextChanged, face.get(), [&] { shown << face->timeText(); });
    for (int step = 1; step <= 25; ++step) {
        now = step * 100;
        report(1, (30000 - step * 100) / 1000.0, 60);
    }
    EXPECT_EQ(shown, (QStringList{"0:29", "0:28"}));
    EXPECT_EQ(progress.count(), 2) << "the reading follows the rate: once a second";
    EXPECT_EQ(changed.count(), 0);

    now += 50;
    report(1, 20.0, 60);
    EXPECT_EQ(progress.count(), 3) << "a jump beyond 0.01 is published at once";
    EXPECT_DOUBLE_EQ(face->progress(), 20.0 / 60);

    face->setActive(false);
    report(1, 12.0, 60);
    hold(1, false, true);
    EXPECT_EQ(face->timeText(), "0:20") << "an inactive face ignores changes";
    EXPECT_EQ(face->tileState(), "playing");
    face->setActive(true);
    EXPECT_EQ(face->timeText(), "0:12");
    EXPECT_EQ(face->tileState(), "paused");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(FaceTest, ADestroyedButtonLeavesAnEmptyFace)
{
    Face later(13);
    data(13)->setDesc(QStringLiteral("Later"));
    later.setHotButton(button(13));
    EXPECT_EQ(later.tileState(), "idle");
    config.setLayer(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(button(13), nullptr);
    EXPECT_EQ(later.tileState(), "empty");
    EXPECT_EQ(later.hotButton(), nullptr);
}

} // namespace
