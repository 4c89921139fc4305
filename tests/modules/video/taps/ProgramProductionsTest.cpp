// The production registry against real compositors: which taps each
// compositor holds is read through its entry count once the posted changes
// have run.
#include "engine/programimage/ProgramRing.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/FrameTapGroups.h"
#include "modules/video/runtime/ProgramProductions.h"
#include "tests/modules/video/compositor/CompositorRig.h"
#include "tests/modules/video/taps/TapSinks.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using taptest::RecordingSink;

int entries(CanvasCompositor &compositor)
{
    QCoreApplication::processEvents();
    return compositor.debugFrameTapEntryCount();
}

class ProductionsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        a = new CanvasCompositor(QStringLiteral("a"), CanvasCompositor::Scene{});
        b = new CanvasCompositor(QStringLiteral("b"), CanvasCompositor::Scene{});
    }
    static void TearDownTestSuite()
    {
        delete a;
        delete b;
    }
    void TearDown() override
    {
        // Every case leaves both compositors without taps.
        EXPECT_EQ(entries(*a), 0);
        EXPECT_EQ(entries(*b), 0);
    }
    static inline CanvasCompositor *a = nullptr;
    static inline CanvasCompositor *b = nullptr;
};

TEST_F(ProductionsTest, TapsFollowTheBoundCompositor)
{
    const std::string key = "main#house";
    auto sink = std::make_shared<RecordingSink>();
    ProgramProductions productions;

    productions.attachTap(key, {}, sink);
    productions.attachTap(key, {}, sink);
    EXPECT_EQ(productions.tapCount(key), 1);
    EXPECT_EQ(productions.compositorFor(key), nullptr);

    productions.registerCompositor(key, a);
    EXPECT_EQ(entries(*a), 1);
    productions.attachTap(key, {}, sink);
    EXPECT_EQ(entries(*a), 1);
    const auto generation = a->sceneForTest().frameTaps().generation();

    productions.registerCompositor(key, b);
    EXPECT_EQ(entries(*a), 0);
    EXPECT_EQ(entries(*b), 1);
    EXPECT_EQ(productions.compositorFor(key), b);
    const auto bGeneration = b->sceneForTest().frameTaps().generation();
    productions.registerCompositor(key, b);
    EXPECT_EQ(entries(*b), 1);
    EXPECT_EQ(b->sceneForTest().frameTaps().generation(), bGeneration);
    EXPECT_GT(a->sceneForTest().frameTaps().generation(), generation);

    // Unbinding keeps the record's taps for the next compositor.
    productions.unregisterCompositor(key);
    EXPECT_EQ(entries(*b), 0);
    EXPECT_EQ(productions.tapCount(key), 1);
    EXPECT_TRUE(productions.hasTap(key, sink));
    productions.registerCompositor(key, a);
    EXPECT_EQ(entries(*a), 1);
    productions.detachTap(key, sink);
    EXPECT_EQ(entries(*a), 0);
    EXPECT_FALSE(productions.hasTap(key, sink));

    // Ignored: empty keys, null sinks and compositors.
    productions.attachTap({}, {}, sink);
    productions.attachTap(key, {}, nullptr);
    productions.registerCompositor({}, a);
    productions.registerCompositor("other#house", nullptr);
    EXPECT_EQ(productions.find("other#house"), nullptr);
    EXPECT_EQ(productions.find({}), nullptr);
    productions.unregisterCompositor(key);
}

TEST_F(ProductionsTest, RingIsOneTapWhateverItsHolders)
{
    const std::string key = "main#house";
    ProgramProductions productions;
    productions.registerCompositor(key, a);
    productions.setRingDepth(key, 3);

    const auto first = productions.acquireRing(key, {});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->depth(), 3);
    const auto second = productions.acquireRing(key, {});
    EXPECT_EQ(first, second);
    EXPECT_EQ(productions.ringHolders(key), 2);
    EXPECT_EQ(entries(*a), 1);

    productions.setRingDepth(key, 5);
    EXPECT_EQ(first->depth(), 5);

    productions.releaseRing(key);
    EXPECT_TRUE(productions.hasRing(key));
    EXPECT_EQ(entries(*a), 1);
    productions.releaseRing(key);
    EXPECT_FALSE(productions.hasRing(key));
    EXPECT_EQ(productions.ringHolders(key), 0);
    EXPECT_EQ(entries(*a), 0);
    EXPECT_EQ(first->depth(), 5); // the legs' copy lives on

    EXPECT_EQ(productions.acquireRing({}, {}), nullptr);
    productions.releaseRing("never#house");
    EXPECT_EQ(productions.find("never#house"), nullptr);
    productions.unregisterCompositor(key);
}

TEST_F(ProductionsTest, NeutralAnswersForUnknownKeysAndByteOrderedRingKeys)
{
    ProgramProductions productions;
    const std::string unknown = "nothing#house";
    EXPECT_EQ(productions.ringDepth(unknown), 1);
    EXPECT_EQ(productions.ringHolders(unknown), 0);
    EXPECT_EQ(productions.tapCount(unknown), 0);
    EXPECT_EQ(productions.productionLeadNs(unknown), 0);
    EXPECT_EQ(productions.retainedBytes(unknown), 0u);
    EXPECT_EQ(productions.retainedShortfallNs(unknown), 0);
    EXPECT_EQ(productions.productionError(unknown), "");
    EXPECT_FALSE(productions.streamRate(unknown).has_value());
    EXPECT_EQ(productions.ringFor(unknown), nullptr);
    EXPECT_EQ(productions.find(unknown), nullptr); // reads never create records

    for (const std::string key : {"b#house", "\xc3\xa9t\xc3\xa9#house", "B#house", "a#2"})
        productions.acquireRing(key, {});
    productions.setRingDepth("c#house", 2); // a record without a ring
    EXPECT_EQ(productions.ringKeys(),
              (std::vector<std::string>{"B#house", "a#2", "b#house", "\xc3\xa9t\xc3\xa9#house"}));

    productions.setProductionLeadNs("a#2", 40);
    productions.setRetainedBytes("a#2", 1024);
    productions.setRetainedShortfallNs("a#2", -3);
    EXPECT_EQ(productions.productionLeadNs("a#2"), 40);
    EXPECT_EQ(productions.retainedBytes("a#2"), 1024u);
    EXPECT_EQ(productions.retainedShortfallNs("a#2"), -3);

    productions.registerCompositor("a#2", a);
    EXPECT_EQ(productions.productionError("a#2"), a->ringRebuildError().toStdString());
    productions.unregisterCompositor("a#2");
}

TEST_F(ProductionsTest, StreamRatesAcceptOnlyPositiveRates)
{
    ProgramProductions productions;
    QSignalSpy changed(&productions, &ProgramProductions::streamRateChanged);
    const std::string key = "main#house";
    struct Case
    {
        clk::Rational rate;
        bool accepted;
    };
    const Case cases[] = {
        {{60, 1}, true}, {{30000, 1001}, true}, {{60, 0}, false}, {{60, -1}, false}, {{0, 1}, false},
        {{60, 1}, true}, // the same value again still signals
    };
    for (const Case &c : cases) {
        const auto before = changed.count();
        productions.setStreamRate(key, c.rate, 7);
        EXPECT_EQ(changed.count() - before, c.accepted ? 1 : 0) << c.rate.num << "/" << c.rate.den;
    }
    ASSERT_TRUE(productions.streamRate(key).has_value());
    EXPECT_EQ(productions.streamRate(key)->rate.num, 60);
    EXPECT_EQ(productions.streamRate(key)->companion, 7);

    productions.setStreamRate({}, {60, 1}, 0);
    const auto before = changed.count();
    productions.clearStreamRate(key);
    EXPECT_EQ(changed.count(), before + 1);
    productions.clearStreamRate(key);
    productions.clearStreamRate("other#house");
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_FALSE(productions.streamRate(key).has_value());
}

TEST_F(ProductionsTest, DestructionTakesTapsOffLiveCompositorsOnly)
{
    auto sink = std::make_shared<RecordingSink>();
    {
        ProgramProductions productions;
        productions.attachTap("a#house", {}, sink);
        productions.registerCompositor("a#house", a);
        auto gone = std::make_unique<CanvasCompositor>(QStringLiteral("gone"), CanvasCompositor::Scene{});
        productions.attachTap("g#house", {}, sink);
        productions.registerCompositor("g#house", gone.get());
        gone.reset();
        EXPECT_EQ(productions.compositorFor("g#house"), nullptr);
        EXPECT_EQ(entries(*a), 1);
    }
    EXPECT_EQ(entries(*a), 0);
}

} // namespace
