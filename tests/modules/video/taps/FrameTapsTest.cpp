// Frame taps: acceptance, grouping and gates as tables on the groups alone,
// then real compositors reading their canvas back into recording sinks.
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/FrameTapGroups.h"
#include "tests/modules/video/compositor/CompositorRig.h"
#include "tests/modules/video/runtime/MessageCapture.h"
#include "tests/modules/video/taps/TapSinks.h"

#include <gtest/gtest.h>

namespace {

using programimage::FrameTapRequest;
using programimage::PixelFormat;
using taptest::RecordingSink;
using Groups = video::detail::FrameTapGroups;
using namespace compositortest;

constexpr qint64 kNow = 5'000'000'000;
constexpr qint64 k30 = 33'333'333;

std::shared_ptr<RecordingSink> sink(bool others = false)
{
    auto s = std::make_shared<RecordingSink>();
    s->takesOthers = others;
    return s;
}

TEST(FrameTapRules, Acceptance)
{
    struct Case
    {
        PixelFormat format;
        int width, height;
        bool sinkTakesOthers;
        bool accepted;
    };
    const auto bad = static_cast<PixelFormat>(7);
    const Case cases[] = {
        {PixelFormat::Rgba, 0, 0, false, true},        {PixelFormat::Rgba, 640, 360, false, true},
        {PixelFormat::Rgba, 0, 360, false, false},     {PixelFormat::Rgba, 1, 1, false, true},
        {PixelFormat::Uyvy, 1280, 720, true, false},   {PixelFormat::Uyvy, 0, 0, true, true},
        {PixelFormat::Uyvy, 0, 0, false, false},       {PixelFormat::Planar420A, 640, 360, true, true},
        {PixelFormat::Planar420B, 641, 360, true, false}, {PixelFormat::Planar420B, 0, 0, true, true},
        {PixelFormat::Planar420A, 2, 2, true, true},   {PixelFormat::Planar420A, 0, 2, true, false},
        {bad, 0, 0, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CanvasCompositor::acceptsFrameTap(sink(c.sinkTakesOthers), {c.format, c.width, c.height, 0}),
                  c.accepted)
            << int(c.format) << " " << c.width << "x" << c.height;
    }
    EXPECT_FALSE(CanvasCompositor::acceptsFrameTap(nullptr, {}));
}

TEST(FrameTapRules, GatesStaggerAndRephase)
{
    struct Stagger
    {
        int index, count;
        qint64 due;
    };
    for (const Stagger &c : {Stagger{0, 3, kNow}, Stagger{1, 3, kNow + 11'111'111}, Stagger{2, 3, kNow + 22'222'222},
                             Stagger{0, 0, kNow}, Stagger{1, 1, kNow + k30}})
        EXPECT_EQ(Groups::staggeredDueNs(kNow, k30, c.index, c.count), c.due) << c.index << "/" << c.count;
    EXPECT_EQ(Groups::staggeredDueNs(kNow, 0, 2, 3), 0);
    EXPECT_EQ(Groups::periodFor(30), k30);
    EXPECT_EQ(Groups::periodFor(0), 0);
    EXPECT_EQ(Groups::periodFor(-4), 0);

    struct Gate
    {
        qint64 period, next, now;
        bool due;
        qint64 after;
    };
    const Gate gates[] = {
        {k30, kNow, kNow, true, kNow + k30},                      // on time
        {k30, kNow + 1, kNow, false, kNow + 1 + k30},             // just ahead
        {k30, kNow + 2 * k30, kNow, false, kNow + 3 * k30},       // two periods ahead: still waits
        {k30, kNow + 2 * k30 + 1, kNow, true, kNow + 1},         // further ahead: due, back on its grid
        {k30, kNow - 2 * k30, kNow, true, kNow - k30},            // two late: kept on the grid
        {k30, kNow - 5 * k30 - 7, kNow, true, kNow + k30 - 7},    // far late: next grid point after now
        {0, 0, kNow, true, 0},                                    // uncapped
    };
    for (const Gate &g : gates) {
        EXPECT_EQ(Groups::isDue(g.period, g.next, g.now), g.due) << (g.next - g.now);
        EXPECT_EQ(Groups::advancedDueNs(g.period, g.next, g.now), g.after) << (g.next - g.now);
    }
}

TEST(FrameTapGroupsAlone, MembershipRatesAndResizing)
{
    Groups groups({});
    auto first = sink(true), second = sink(true), planar = sink(true), capped = sink(true);
    const QSize full(1920, 1080);

    EXPECT_TRUE(groups.add(first, {PixelFormat::Rgba, 640, 360, 0}));
    EXPECT_TRUE(groups.add(first, {})); // replaces the first request
    EXPECT_TRUE(groups.add(second, {PixelFormat::Rgba, 0, 0, 25}));
    EXPECT_TRUE(groups.add(planar, {PixelFormat::Planar420A, 640, 360, 0}));
    EXPECT_EQ(groups.entryCount(), 3);
    const auto generation = groups.generation();
    groups.remove(sink());
    EXPECT_EQ(groups.generation(), generation);

    groups.sync(nullptr, full, false, kNow);
    auto views = groups.groupsForTest();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].key, (Groups::Key{PixelFormat::Rgba, 1920, 1080}));
    EXPECT_EQ(views[0].sinks, 2);
    EXPECT_EQ(views[0].fps, 0); // 25 and every frame: every frame
    EXPECT_EQ(views[0].periodNs, 0);
    EXPECT_EQ(views[1].key, (Groups::Key{PixelFormat::Planar420A, 640, 360}));

    // The canvas group is resized in place; the planar one keeps its size.
    groups.sync(nullptr, QSize(1280, 720), false, kNow);
    views = groups.groupsForTest();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].key, (Groups::Key{PixelFormat::Rgba, 1280, 720}));
    EXPECT_EQ(views[0].sinks, 2);
    EXPECT_EQ(views[1].key, (Groups::Key{PixelFormat::Planar420A, 640, 360}));

    // Keep-warm asks for the canvas group even without sinks.
    groups.remove(first);
    groups.remove(second);
    groups.sync(nullptr, QSize(1280, 720), true, kNow);
    views = groups.groupsForTest();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_TRUE(views[0].keepWarm);
    EXPECT_EQ(views[0].sinks, 0);

    // Three capped groups made together are spread over their period.
    Groups spread({});
    spread.add(first, {PixelFormat::Rgba, 640, 360, 30});
    spread.add(planar, {PixelFormat::Planar420A, 640, 360, 30});
    spread.add(capped, {PixelFormat::Planar420B, 640, 360, 30});
    spread.sync(nullptr, full, false, kNow);
    views = spread.groupsForTest();
    ASSERT_EQ(views.size(), 3u);
    const qint64 expected[] = {kNow, kNow + 11'111'111, kNow + 22'222'222};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(views[i].periodNs, k30);
        EXPECT_EQ(views[i].nextDueNs, expected[i]) << i;
    }
}

TEST(FrameTapGroupsAlone, OnlyReadersOrTheKeepWarmGroupAreDue)
{
    struct Case
    {
        const char *name;
        bool consuming;
        int writable;
        bool keepWarm;
        std::size_t due;
    };
    const Case cases[] = {
        {"reading", true, 2, false, 1},
        {"not consuming", false, 2, false, 0},
        {"full", true, 0, false, 0},
        {"nothing wanted but kept warm", false, 0, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Groups groups({});
        auto s = sink();
        s->consumingNow = c.consuming;
        s->writable = c.writable;
        groups.add(s, {});
        groups.sync(nullptr, QSize(64, 32), c.keepWarm, kNow);
        EXPECT_EQ(groups.dueGroups(kNow).size(), c.due);
    }
}

// Real compositors: the band overlay draws red into the canvas's top left.
class CompositorTaps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        compositor = std::make_unique<CanvasCompositor>(QStringLiteral("taps"), bandScene());
        ASSERT_TRUE(compositor->isValid()) << compositor->lastError().toStdString();
        clock.drive(*compositor);
    }
    void waitFor(const RecordingSink &s, int frames)
    {
        const int target = s.count() + frames;
        waitUntil([&] { return s.count() >= target; });
    }
    LiveClock clock;
    std::unique_ptr<CanvasCompositor> compositor;
};

TEST_F(CompositorTaps, OneReadbackPerGroupReachesEverySinkTopRowFirst)
{
    auto one = sink(), two = sink();
    compositor->addProgramSink(one);
    compositor->addProgramSink(two);
    waitFor(*one, 3);
    waitFor(*two, 3);
    const QSize canvas(1920, 1080);
    const qint64 framesBefore = qint64(compositor->sceneForTest().framesCompleted());
    const qint64 kicksBefore = compositor->debugGroupKickCount(PixelFormat::Rgba, canvas);
    waitFrames(*compositor, 10);
    const qint64 kicks = compositor->debugGroupKickCount(PixelFormat::Rgba, canvas) - kicksBefore;
    const qint64 frames = qint64(compositor->sceneForTest().framesCompleted()) - framesBefore;
    // Never more than one readback a frame for the group, however many
    // sinks; a frame is skipped while the delivery still copies.
    EXPECT_GE(kicks, 1);
    EXPECT_LE(kicks, frames + 1);

    const programimage::ProgramFrame frame = one->last();
    ASSERT_EQ(frame.format, PixelFormat::Rgba);
    ASSERT_EQ(frame.width, 1920);
    ASSERT_EQ(frame.byteCount, 1920u * 1080u * 4u);
    auto at = [&](int x, int y) { return frame.pixels.get() + (std::size_t(y) * 1920 + std::size_t(x)) * 4; };
    EXPECT_GT(at(10, 10)[0], 200);
    EXPECT_LT(at(10, 10)[2], 50);
    EXPECT_LT(at(10, 1000)[0], 50);
    const auto stamps = one->stamps();
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));

    compositor->removeProgramSink(one);
    compositor->removeProgramSink(two);
    waitFrames(*compositor, 3);
    EXPECT_EQ(compositor->debugFrameTapEntryCount(), 0);
    EXPECT_EQ(one->stamps(), two->stamps());
}

TEST_F(CompositorTaps, UyvyWhenEverySinkTakesItUntilViewsAskForRgba)
{
    auto one = sink(true), two = sink(true);
    compositor->addProgramSink(one);
    compositor->addProgramSink(two);
    waitFor(*one, 3);
    programimage::ProgramFrame frame = one->last();
    EXPECT_EQ(frame.format, PixelFormat::Uyvy);
    ASSERT_EQ(frame.byteCount, 1920u * 2u * 1080u);
    // A red pair: U low, Y moderate, V high.
    const std::uint8_t *pair = frame.pixels.get() + std::size_t(10) * 1920 * 2 + 8;
    EXPECT_LT(pair[0], 128);
    EXPECT_GT(pair[2], 200);
    EXPECT_NEAR(pair[1], 63, 12);

    compositor->currentFrameForReupload();
    waitFor(*one, 4);
    frame = one->last();
    EXPECT_EQ(frame.format, PixelFormat::Rgba);
    EXPECT_EQ(frame.byteCount, 1920u * 1080u * 4u);
    waitUntil([&] { return compositor->currentFrameForReupload() != nullptr; });
    EXPECT_EQ(compositor->currentFrameForReupload()->format, PixelFormat::Rgba);
}

TEST_F(CompositorTaps, RefusedPassWarnsOnceUntilTheTapIsSetAgain)
{
    MessageCapture messages;
    auto uyvy = sink(true);
    compositor->sceneForTest().setDebugFailPasses(true);
    compositor->addFrameTap(uyvy, {PixelFormat::Uyvy, 0, 0, 0});
    waitFrames(*compositor, 6);
    compositor->addFrameTap(uyvy, {PixelFormat::Uyvy, 0, 0, 0}); // the same request: still refused
    waitFrames(*compositor, 4);
    EXPECT_EQ(uyvy->count(), 0);
    int refusals = 0;
    for (const auto &m : messages.on(QStringLiteral("hvx.av.compositor")))
        refusals += m.text == QStringLiteral("uyvy pass refused QSize(1920, 1080); no frames until the tap is set again");
    EXPECT_EQ(refusals, 1);

    compositor->sceneForTest().setDebugFailPasses(false);
    compositor->removeFrameTap(uyvy);
    waitFrames(*compositor, 2);
    compositor->addFrameTap(uyvy, {PixelFormat::Uyvy, 0, 0, 0});
    waitFor(*uyvy, 2);
    EXPECT_EQ(uyvy->last().format, PixelFormat::Uyvy);
}

TEST_F(CompositorTaps, SizedPlanarAndRefusedRequests)
{
    MessageCapture messages;
    auto planar = sink(true), refused = sink(false);
    compositor->addFrameTap(planar, {PixelFormat::Planar420A, 640, 360, 0});
    compositor->addFrameTap(refused, {PixelFormat::Uyvy, 0, 0, 0});
    waitFor(*planar, 2);
    const programimage::ProgramFrame frame = planar->last();
    EXPECT_EQ(frame.format, PixelFormat::Planar420A);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.byteCount, 640u * 360u * 3u / 2u);
    EXPECT_EQ(compositor->debugFrameTapEntryCount(), 1);
    bool warned = false;
    for (const auto &m : messages.on(QStringLiteral("hvx.av.compositor")))
        warned = warned || m.text == QStringLiteral("frame tap refused: sink, format or size 0 x 0");
    EXPECT_TRUE(warned);
}

} // namespace
