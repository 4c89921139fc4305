// The switchboard with real renderers (no window): reports are fired through
// the observer the switchboard installed, the event loop is turned by hand and
// backstops are fired by restarting their timers at 0.
#include "modules/video/render/CanvasSwitchboard.h"

#include "engine/clk/OutputCadence.h"
#include "engine/video/VideoEngine.h"
#include "modules/video/runtime/ShowDomain.h"
#include "tests/modules/video/canvas/RendererRig.h"

#include <QCoreApplication>
#include <QTimer>

#include <climits>
#include <memory>

namespace {

using canvastest::kMs;
using render::CanvasSwitchboard;

const QString kIdle = engine::VideoEngine::idleContentSourceId(QStringLiteral("c"));

class RecordingListener : public ctl::VideoOutput::Listener
{
public:
    void outputSwitched(const ctl::OutputId &, const std::string &, std::int64_t) override
    {
        calls << QStringLiteral("plain switch");
    }
    void outputSwitchedAs(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                          std::uint64_t tag) override
    {
        calls << QStringLiteral("switched %1 %2 @%3 #%4")
                     .arg(QString::fromStdString(output.toKey()), QString::fromStdString(content))
                     .arg(atNs)
                     .arg(tag);
    }
    void contentReleased(const ctl::OutputId &output, const std::string &content) override
    {
        calls << QStringLiteral("released %1 %2").arg(QString::fromStdString(output.toKey()),
                                                      QString::fromStdString(content));
    }
    QStringList take()
    {
        QStringList out = calls;
        calls.clear();
        return out;
    }
    QStringList calls;
};

ctl::Transition at(qint64 atNs, std::uint64_t tag = 0)
{
    ctl::Transition t;
    t.audioAtNs = atNs;
    t.tag = tag;
    return t;
}

struct Board
{
    explicit Board(bool withClock = true)
    {
        CanvasSwitchboard::Publisher publisher;
        publisher.publishSwitch = [this](const ctl::OutputId &o, const QString &c, const ctl::Transition &) {
            published << QString::fromStdString(o.toKey()) + " " + c;
        };
        publisher.publishIdle = [this](const ctl::OutputId &o, const ctl::Transition &) {
            published << QString::fromStdString(o.toKey()) + " idle";
        };
        publisher.laneLayout = [this](const ctl::OutputId &) { return layout; };
        board = std::make_unique<CanvasSwitchboard>(std::move(publisher), withClock ? &clock.service() : nullptr);
        board->setListener(&listener);
        clock.set(1000 * kMs);
    }

    CanvasRenderer &renderer()
    {
        renderers.push_back(std::make_unique<CanvasRenderer>());
        renderers.back()->setClockService(&clock.service());
        return *renderers.back();
    }

    static void turn()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Fires the switched callback the switchboard gave the renderer.
    static void report(CanvasRenderer &r, const QString &area, const QString &content, qint64 atNs)
    {
        r.observers().first().switched(area, content, atNs);
        turn();
    }
    static void release(CanvasRenderer &r, const QString &content)
    {
        r.observers().first().released(content);
        turn();
    }

    QList<QTimer *> backstops() const { return board->findChildren<QTimer *>(QStringLiteral("backstop")); }
    void fireBackstops()
    {
        for (QTimer *t : backstops())
            t->start(0);
        turn();
    }

    canvastest::MediaClock clock;
    RecordingListener listener;
    QStringList published;
    std::optional<CanvasSwitchboard::LaneLayout> layout = CanvasSwitchboard::LaneLayout{QRectF(10, 20, 300, 200), 2};
    std::vector<std::unique_ptr<CanvasRenderer>> renderers;
    std::unique_ptr<CanvasSwitchboard> board;
};

const ctl::OutputId kCanvas{ctl::OutputId::Canvas, "c"};
const ctl::OutputId kLayer = ctl::OutputId::layer("c", "l1");
const QString kLayerKey = QString::fromStdString(kLayer.toKey());

TEST(CanvasSwitchboard, WithoutRenderersEverySwitchIsConfirmedOnTheNextTurnWithoutInstant)
{
    Board b;
    b.board->transitionOutput(kCanvas, "A", at(0, 7));
    EXPECT_TRUE(b.listener.calls.isEmpty()) << "never from inside the request";
    Board::turn();
    EXPECT_EQ(b.listener.take(), QStringList({"switched canvas:c A @0 #7", "released canvas:c "}));
    b.board->transitionOutput(kCanvas, "B", at(0));
    Board::turn();
    EXPECT_EQ(b.listener.take(), QStringList({"switched canvas:c B @0 #0", "released canvas:c A"}));
    b.board->transitionOutput(kCanvas, "B", at(0, 9));
    Board::turn();
    EXPECT_EQ(b.listener.take(), QStringList({"switched canvas:c B @0 #9"}));
    EXPECT_EQ(b.published, QStringList({"canvas:c A", "canvas:c B", "canvas:c B"}));
}

// Scripted reports from two renderers and the listener calls they lead to.
TEST(CanvasSwitchboard, ReportsDecideWhenAndAtWhatInstantASwitchIsConfirmed)
{
    struct Step
    {
        int renderer; // 0 or 1; -1 asks for a switch to `content`
        QString content;
        qint64 atNs;
        bool release = false;
        QStringList expected = {};
    };
    struct Case
    {
        const char *name;
        QList<Step> steps;
    };
    const QList<Case> cases = {
        {"latest instant after the last report",
         {{-1, "A", 0},
          {0, "A", 100, false, {}},
          {1, "A", 200, false, {"switched canvas:c A @200 #0"}},
          {0, kIdle, 0, true, {}},
          {1, kIdle, 0, true, {"released canvas:c "}}}},
        {"a report at 0 or below counts without an instant",
         {{-1, "A", 0}, {0, "A", 0}, {1, "A", -5, false, {"switched canvas:c A @0 #0"}}}},
        {"an intermediate switch nobody showed is dropped",
         {{-1, "A", 0},
          {0, "A", 100},
          {1, "A", 100, false, {"switched canvas:c A @100 #0"}},
          {-1, "B", 0},
          {-1, "C", 0},
          {0, "C", 300},
          {1, "C", 310, false, {"switched canvas:c C @310 #0"}},
          {0, "B", 0, true},
          {1, "B", 0, true, {"released canvas:c B"}},
          {0, "A", 0, true},
          {1, "A", 0, true, {"released canvas:c A"}}}},
        {"an intermediate switch one renderer showed is confirmed first",
         {{-1, "B", 0},
          {0, "B", 200, false, {}},
          {-1, "C", 0, false, {"switched canvas:c B @200 #0"}},
          {0, "C", 300},
          {1, "C", 320, false, {"switched canvas:c C @320 #0"}}}},
        {"the empty area stands for the idle content only",
         {{-1, "A", 0},
          {0, "", 100},
          {1, "", 100, false, {}},
          {0, "A", 150},
          {1, "A", 160, false, {"switched canvas:c A @160 #0"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        CanvasRenderer *r[2] = {&b.renderer(), &b.renderer()};
        b.board->attachRenderer("c", r[0]);
        b.board->attachRenderer("c", r[1]);
        for (const Step &s : c.steps) {
            SCOPED_TRACE(s.content.toStdString());
            if (s.renderer < 0) {
                b.board->transitionOutput(kCanvas, s.content.toStdString(), at(s.atNs));
                Board::turn();
            } else if (s.release) {
                Board::release(*r[s.renderer], s.content);
            } else {
                Board::report(*r[s.renderer], "c", s.content, s.atNs);
            }
            EXPECT_EQ(b.listener.take(), s.expected);
        }
    }
}

TEST(CanvasSwitchboard, SupersededSwitchHandsItsOutgoingContentsOn)
{
    Board b;
    CanvasRenderer &r = b.renderer();
    b.board->attachRenderer("c", &r);
    b.board->transitionOutput(kCanvas, "A", at(0));
    Board::report(r, "c", "A", 50);
    Board::release(r, kIdle);
    b.listener.take();
    b.board->transitionOutput(kCanvas, "B", at(0));
    b.board->transitionOutput(kCanvas, "C", at(0));
    Board::turn();
    // C waits for B and A to be let go; releasing them in any order reports
    // each once.
    Board::report(r, "c", "C", 300);
    Board::release(r, "A");
    Board::release(r, "B");
    EXPECT_EQ(b.listener.take(),
              QStringList({"switched canvas:c C @300 #0", "released canvas:c A", "released canvas:c B"}));
}

TEST(CanvasSwitchboard, BackstopWaitsForTheDueTimeAndTheTransitionAndNeverWraps)
{
    struct Case
    {
        const char *name;
        qint64 atNs, nowNs, lengthNs;
        int ms;
    };
    const Case cases[] = {
        {"due 500 ms ahead with a 1 s dissolve", 1500 * kMs, 1000 * kMs, 1000 * kMs, 3500},
        {"no due time", 0, 1000 * kMs, 1000 * kMs, 3100},
        {"no clock", 1500 * kMs, 0, 0, 2100},
        {"already due", 500 * kMs, 1000 * kMs, 0, 2000},
        {"due in 30 days", 1000 * kMs + 30LL * 86400 * 1000 * kMs, 1000 * kMs, 0, INT_MAX},
        {"garbage due time", std::numeric_limits<qint64>::max(), 1, std::numeric_limits<qint64>::max(), INT_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanvasSwitchboard::backstopDelayMs(c.atNs, c.nowNs, c.lengthNs), c.ms);
    }

    // A cut adds nothing; a dissolve adds its length.
    Board b;
    ctl::Transition cut = at(0);
    cut.video = transitions::TransitionSpec{};
    cut.video->durationNs = 1000 * kMs;
    b.board->transitionOutput(kCanvas, "A", cut);
    ctl::Transition dissolve = at(0);
    dissolve.video = transitions::TransitionSpec{};
    dissolve.video->type = transitions::TransitionSpec::Dissolve;
    dissolve.video->durationNs = 1000 * kMs;
    b.board->transitionOutput(kCanvas, "B", dissolve);
    QList<int> intervals;
    for (QTimer *t : b.backstops())
        intervals << t->interval();
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, QList<int>({2100, 3100}));
}

TEST(CanvasSwitchboard, BackstopConfirmsWhatASilentRendererNeverReported)
{
    Board b;
    CanvasRenderer &r0 = b.renderer();
    CanvasRenderer &r1 = b.renderer();
    b.board->attachRenderer("c", &r0);
    b.board->attachRenderer("c", &r1);
    b.board->transitionOutput(kCanvas, "A", at(0, 4));
    Board::turn();
    Board::report(r0, "c", "A", 0);
    EXPECT_TRUE(b.listener.take().isEmpty());
    MessageCapture messages;
    b.fireBackstops();
    EXPECT_EQ(b.listener.take(), QStringList({"switched canvas:c A @0 #4", "released canvas:c "}));
    EXPECT_EQ(canvastest::count(messages, "hvx.av.render",
                                "switch of canvas:c to A reported by its backstop: 1 of 2 renderers never did (no instant)"),
              1);

    // A backstop after the switch completed does nothing.
    b.board->transitionOutput(kCanvas, "B", at(0));
    Board::turn();
    Board::report(r0, "c", "B", 10);
    Board::report(r1, "c", "B", 20);
    Board::release(r0, "A");
    Board::release(r1, "A");
    EXPECT_EQ(b.listener.take(), QStringList({"switched canvas:c B @20 #0", "released canvas:c A"}));
    b.fireBackstops();
    EXPECT_TRUE(b.listener.take().isEmpty());
}

TEST(CanvasSwitchboard, RepeatWithAnEarlierTimeBringsTheSwitchForward)
{
    Board b;
    CanvasRenderer &r = b.renderer();
    b.board->attachRenderer("c", &r);
    b.board->transitionOutput(kLayer, "A", at(5000 * kMs, 1));
    b.board->transitionOutput(kLayer, "A", at(3000 * kMs, 2));
    Board::turn();
    const QList<CanvasRenderer::StagedLaneOp> ops = r.stagedLaneOps();
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[1].kind, 1);
    EXPECT_EQ(ops[1].op.content, "A");
    EXPECT_EQ(ops[1].op.atNs, 3000 * kMs);
    EXPECT_EQ(b.backstops().size(), 1);
    Board::report(r, kLayerKey, "A", 3000 * kMs);
    EXPECT_EQ(b.listener.take(), QStringList({"switched layer:c#l1 A @3000000000 #2"}))
        << "one confirmation, with the repeat's tag; idle is never outgoing for a layer";
}

TEST(CanvasSwitchboard, IdleOfARetiredZoneCountsEarlyEmptyReports)
{
    Board b;
    CanvasRenderer &r = b.renderer();
    b.board->attachRenderer("c", &r);
    const ctl::OutputId zone = ctl::OutputId::zone("c", "z");
    b.board->transitionOutput(zone, "A", at(0));
    Board::report(r, "z", "A", 10);
    Board::release(r, kIdle);
    b.listener.take();
    Board::report(r, "z", "", 40);
    Board::report(r, "z", "", 60);
    b.published.clear();
    ctl::Transition retire = at(0, 3);
    retire.retire = 1;
    b.board->transitionToIdle(zone, retire);
    Board::turn();
    EXPECT_TRUE(b.published.isEmpty());
    Board::release(r, "A");
    EXPECT_EQ(b.listener.take(), QStringList({"switched zone:c#z  @40 #3", "released zone:c#z A"}));
}

TEST(CanvasSwitchboard, LayerToIdleSendsALaneClear)
{
    Board b;
    CanvasRenderer &r = b.renderer();
    b.board->attachRenderer("c", &r);
    b.board->transitionOutput(kLayer, "A", at(0));
    Board::report(r, kLayerKey, "A", 10);
    b.board->transitionToIdle(kLayer, at(0));
    Board::turn();
    const QList<CanvasRenderer::StagedLaneOp> ops = r.stagedLaneOps();
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[1].op.content, QString());
    EXPECT_EQ(ops[1].op.rect, QRectF(10, 20, 300, 200));
    Board::report(r, kLayerKey, "", 20);
    Board::release(r, "A");
    EXPECT_EQ(b.listener.take(), QStringList({"switched layer:c#l1 A @10 #0", "switched layer:c#l1  @20 #0",
                                              "released layer:c#l1 A"}));
}

TEST(CanvasSwitchboard, NextPresentIsTheLatestNextTickOfTheCanvasRenderers)
{
    Board b;
    CanvasRenderer &r0 = b.renderer(); // 16,666,666 ns
    CanvasRenderer &r1 = b.renderer();
    clk::OutputCadence fifty(nullptr, {50, 1}, clk::RateDiscovery::Snapped);
    r1.setCadence(&fifty);
    r1.setCadence(nullptr); // keeps the 20 ms period, ticks on the clock
    ASSERT_EQ(r1.tickPeriodNs(), 20'000'000);
    b.board->attachRenderer("c", &r0);
    b.board->attachRenderer("c", &r1);
    EXPECT_EQ(b.board->nextPresentNs(kCanvas, 5000 * kMs), 5000 * kMs) << "nobody ticked yet";
    EXPECT_EQ(b.board->tickPeriodNs(kCanvas), 0);

    b.clock.set(1000 * kMs);
    for (CanvasRenderer *r : {&r0, &r1}) {
        r->beginTick();
        r->finishTick();
    }
    ASSERT_EQ(r0.frameNs(), 1000 * kMs);
    ASSERT_EQ(r1.frameNs(), 1000 * kMs);
    EXPECT_EQ(b.board->tickPeriodNs(kCanvas), 20'000'000);
    struct Case
    {
        qint64 afterNs, expected;
    };
    const Case cases[] = {
        {1000 * kMs, 1000 * kMs},                  // both tick then
        {1000 * kMs + 1, 1020 * kMs},              // 1,016,666,666 and 1,020,000,000
        {1030 * kMs, 1040 * kMs},                  // 1,033,333,332 and 1,040,000,000
        {1050 * kMs, 1'066'666'664},               // 1,049,999,998 is before; 1,060,000,000
        {950 * kMs, 960 * kMs},                    // before the last ticks: 950,000,002 and 960,000,000
    };
    for (const Case &c : cases)
        EXPECT_EQ(b.board->nextPresentNs(kCanvas, c.afterNs), c.expected) << c.afterNs;
}

// Which lane switches a renderer receives, as staged on it.
TEST(CanvasSwitchboard, LateRenderersAreBroughtUpToTheLanes)
{
    Board b;
    CanvasRenderer &first = b.renderer();
    b.board->attachRenderer("c", &first);
    ctl::Transition fade = at(0);
    fade.layerIn.kind = transitions::LayerAnimation::Fade;
    fade.layerIn.durationNs = 500 * kMs;
    b.board->transitionOutput(kLayer, "X", fade);
    ctl::Transition later = fade;
    later.audioAtNs = 9000 * kMs;
    b.board->transitionOutput(kLayer, "Y", later);

    CanvasRenderer &late = b.renderer();
    b.board->attachRenderer("c", &late);
    b.board->attachRenderer("c", &late);
    EXPECT_EQ(late.observers().size(), 1);
    QList<CanvasRenderer::StagedLaneOp> ops = late.stagedLaneOps();
    ASSERT_EQ(ops.size(), 1) << "Y waits until X is on screen";
    EXPECT_EQ(ops[0].op.content, "X");
    EXPECT_EQ(ops[0].op.atNs, 0);
    EXPECT_TRUE(transitions::isCut(ops[0].op.enter));
    Board::report(late, kLayerKey, "X", 1000 * kMs);
    ops = late.stagedLaneOps();
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[1].op.content, "Y");
    EXPECT_EQ(ops[1].op.atNs, 9000 * kMs);
    EXPECT_EQ(ops[1].op.enter, fade.layerIn);

    // An unchanged layout sends nothing; a moved lane is re-sent.
    b.board->refreshLanes("c");
    EXPECT_EQ(late.stagedLaneOps().size(), 2);
    b.layout = CanvasSwitchboard::LaneLayout{QRectF(0, 0, 50, 50), 1};
    b.board->refreshLanes("c");
    ops = late.stagedLaneOps();
    ASSERT_EQ(ops.size(), 3);
    EXPECT_EQ(ops[2].op.content, "Y");
    EXPECT_EQ(ops[2].op.rect, QRectF(0, 0, 50, 50));
}

TEST(CanvasSwitchboard, NewLaneSwitchReplacesTheScheduledOne)
{
    Board b;
    CanvasRenderer &r = b.renderer();
    b.board->attachRenderer("c", &r);
    b.board->transitionOutput(kLayer, "X", at(9000 * kMs));
    b.board->transitionOutput(kLayer, "Y", at(8000 * kMs));
    const QList<CanvasRenderer::StagedLaneOp> sent = r.stagedLaneOps();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].op.content, "Y");

    CanvasRenderer &late = b.renderer();
    b.board->attachRenderer("c", &late);
    const QList<CanvasRenderer::StagedLaneOp> caught = late.stagedLaneOps();
    ASSERT_EQ(caught.size(), 1) << "X never happens";
    EXPECT_EQ(caught[0].op.content, "Y");
    EXPECT_EQ(caught[0].op.atNs, 8000 * kMs) << "still to come, so it keeps its time";
}

TEST(CanvasSwitchboard, DueClearRemovesTheLaneAndNoLayoutSendsNothing)
{
    Board b;
    CanvasRenderer &r = b.renderer();
    b.board->attachRenderer("c", &r);
    b.board->transitionOutput(kLayer, "X", at(0));
    b.board->transitionToIdle(kLayer, at(0));
    CanvasRenderer &late = b.renderer();
    b.board->attachRenderer("c", &late);
    EXPECT_TRUE(late.stagedLaneOps().isEmpty());

    b.layout.reset();
    const ctl::OutputId other = ctl::OutputId::layer("c", "l2");
    b.board->transitionOutput(other, "Z", at(0));
    EXPECT_EQ(r.stagedLaneOps().size(), 2);
}

TEST(CanvasSwitchboard, DetachedOrDestroyedRenderersNoLongerHoldSwitches)
{
    Board b;
    CanvasRenderer &r0 = b.renderer();
    auto r1 = std::make_unique<CanvasRenderer>();
    b.board->attachRenderer("c", &r0);
    b.board->attachRenderer("c", r1.get());
    b.board->transitionOutput(kCanvas, "A", at(0));
    Board::report(r0, "c", "A", 70);
    r1.reset();
    Board::turn();
    EXPECT_EQ(b.listener.take(), QStringList({"switched canvas:c A @70 #0"}));

    b.board->detachRenderer("c", &r0);
    EXPECT_FALSE(r0.observers().first().switched) << "reports go nowhere once detached";
    EXPECT_EQ(b.listener.take(), QStringList({"released canvas:c "})) << "nobody left to hold the idle content";

    // Reports after the switchboard is gone post nothing.
    CanvasRenderer &r2 = b.renderer();
    b.board->attachRenderer("c", &r2);
    const CanvasRenderer::ReportObserver observer = r2.observers().first();
    b.board.reset();
    observer.switched("c", "A", 5);
    observer.released("A");
    Board::turn();
    EXPECT_TRUE(b.listener.take().isEmpty());
}

// The switchboard where it lives in the product: on the show thread, with
// reports arriving from another thread.
TEST(CanvasSwitchboard, WorksOnTheShowThread)
{
    canvastest::MediaClock clock;
    clock.set(1000 * kMs);
    RecordingListener listener;
    QStringList published;
    CanvasSwitchboard::Publisher publisher;
    publisher.publishSwitch = [&published](const ctl::OutputId &o, const QString &c, const ctl::Transition &) {
        published << QString::fromStdString(o.toKey()) + " " + c;
    };
    ShowDomain domain;
    auto *board = domain.make<CanvasSwitchboard>(std::move(publisher), &clock.service(), nullptr);
    CanvasRenderer r0;
    CanvasRenderer r1;
    domain.runAndWait([&] {
        board->setListener(&listener);
        board->attachRenderer("c", &r0);
        board->attachRenderer("c", &r1);
        board->transitionOutput(kCanvas, "A", at(0, 5));
    });
    const auto flush = [&domain] {
        domain.runAndWait([] {});
        domain.runAndWait([] {});
    };
    flush();
    EXPECT_TRUE(listener.calls.isEmpty());
    r0.observers().first().switched("c", "A", 100);
    r1.observers().first().switched("c", "A", 120);
    flush();
    EXPECT_EQ(listener.calls, QStringList({"switched canvas:c A @120 #5"}));
    EXPECT_EQ(published, QStringList({"canvas:c A"}));
    domain.destroy(board);
    r0.observers().first().switched("c", "B", 5); // nobody to tell any more
}

} // namespace
