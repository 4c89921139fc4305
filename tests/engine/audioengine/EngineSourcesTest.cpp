#include "tests/engine/audioengine/SourcesTestSupport.h"

#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/workpool/WorkerThread.h"
#include "tests/engine/codec/LogCapture.h"
#include "tests/engine/workpool/StalledFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sourcestest;
using stalltest::StalledFile;

namespace {

const std::string &sweep()
{
    static const std::string path = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, kRate, 2000);
    return path;
}

struct BindingView
{
    int bus;
    int device;
    int pair;
    std::int64_t leadNs;
    bool retired;
    bool hasTap;
};

std::vector<BindingView> bindingsOf(Engine &engine, std::uint32_t handle)
{
    std::vector<BindingView> views;
    onControl(engine, [&] {
        Engine::SourceSlot *slot = EngineTestAccess::slot(engine, handle);
        if (!slot || !slot->isLoaded())
            return;
        for (const Engine::TapBinding &b : slot->bindings)
            views.push_back({b.bus, b.device, b.pair, b.leadNs, b.retired, b.tap != nullptr});
    });
    return views;
}

bool slotIsOpening(Engine &engine, std::uint32_t handle)
{
    bool opening = false;
    onControl(engine, [&] {
        Engine::SourceSlot *slot = EngineTestAccess::slot(engine, handle);
        opening = slot && slot->opening != nullptr;
    });
    return opening;
}

class EngineSourcesTest : public SourcesFixture
{
};

TEST_F(EngineSourcesTest, LoadsThatCannotPlayLeaveNoSourceBehind)
{
    ASSERT_FALSE(sweep().empty());
    struct Case
    {
        const char *what;
        std::string path;
        std::vector<std::string> buses;
    };
    const Case cases[] = {
        {"unknown buses", sweep(), {"nowhere", "elsewhere"}},
        {"no buses", sweep(), {}},
        {"no path", "", {"main"}},
        {"missing file", sweep() + ".missing", {"main"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(engine().loadSource(request(c.path, c.buses)), audioengine::kInvalidSource);
        EXPECT_FALSE(engine().isLoaded(1));
        EXPECT_EQ(engine().durationNs(1), -1);
        EXPECT_EQ(engine().playhead(1), audioengine::SourcePlayhead{});
    }
    // The slot a failed load took is free for the next one.
    EXPECT_EQ(engine().loadSource(request(sweep())), 1u);
}

TEST_F(EngineSourcesTest, RepeatedBusesBindOnceInRequestOrderAndTheCueOutIsTheDuration)
{
    const std::uint32_t handle = engine().loadSource(request(sweep(), {"aux", "main", "aux", ""}));
    ASSERT_NE(handle, audioengine::kInvalidSource);
    const auto bindings = bindingsOf(engine(), handle);
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].bus, 1);
    EXPECT_EQ(bindings[0].pair, 1);
    EXPECT_EQ(bindings[1].bus, 0);
    EXPECT_EQ(bindings[1].pair, 0);
    EXPECT_TRUE(bindings[0].hasTap && bindings[1].hasTap);
    EXPECT_EQ(engine().durationNs(handle), 2'000'000'000);
    EXPECT_TRUE(enginetest::eventually([&] { return engine().playhead(handle).valid; }));
    EXPECT_EQ(engine().playhead(handle).positionNs, 0);
}

// Opening a file happens on a decode worker: while the disk stalls, the
// control thread keeps serving requests and commands, and the load still
// waits for its answer.
TEST_F(EngineSourcesTest, AStalledOpenDoesNotHoldUpTheControlThread)
{
    StalledFile file;
    ASSERT_TRUE(file.made);
    std::atomic<std::uint32_t> handle{99};
    std::atomic<bool> returned{false};
    std::thread loader([&] {
        handle = engine().loadSource(request(file.path));
        returned = true;
    });
    ASSERT_TRUE(enginetest::eventually([&] { return slotIsOpening(engine(), 1); }));

    EXPECT_TRUE(engine().runOnControl([] { return true; }));
    engine().setBusMasterGain(0, 0.5f);
    settle();
    EXPECT_FLOAT_EQ(EngineTestAccess::bus(engine(), 0).masterGain, 0.5f);
    EXPECT_FALSE(returned.load()) << "the load waits for its file";
    // A source still opening takes no commands and is not offered for reuse.
    engine().play(1, 0.0);
    settle();
    EXPECT_TRUE(slotIsOpening(engine(), 1));

    file.release();
    loader.join();
    EXPECT_EQ(handle.load(), audioengine::kInvalidSource);
    EXPECT_FALSE(engine().isLoaded(1));
}

class EngineSourcesTimeoutTest : public SourcesFixture
{
protected:
    EngineSourcesTimeoutTest() : SourcesFixture(4, 0, 300) {}
};

TEST_F(EngineSourcesTimeoutTest, ALoadThatOutlastsTheTimeOutIsCleanedUpOnceTheFileAnswers)
{
    StalledFile file;
    ASSERT_TRUE(file.made);
    EXPECT_EQ(engine().loadSource(request(file.path)), audioengine::kInvalidSource);
    EXPECT_TRUE(slotIsOpening(engine(), 1)) << "the worker is still in the open";

    file.release();
    EXPECT_TRUE(enginetest::eventually([&] { return !engine().isLoaded(1); }));
    EXPECT_EQ(engine().loadSource(request(sweep())), 1u);
}

// A quit must not hang on a file that never answers: the stop leaves the
// decode worker inside the open behind with one warning. When the file
// answers later, that worker goes on into the ring and map it was given,
// which must still be its own, not anything of the engine started again
// meanwhile; then it ends without a word.
TEST_F(EngineSourcesTimeoutTest, AStopLeavesAStalledOpenBehindAndTheNextStartHasFreshWorkers)
{
    const std::string answer = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, kRate, 100);
    ASSERT_FALSE(answer.empty());
    StalledFile file;
    ASSERT_TRUE(file.made);
    LogCapture log;
    EXPECT_EQ(engine().loadSource(request(file.path)), audioengine::kInvalidSource);
    ASSERT_TRUE(slotIsOpening(engine(), 1));

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        harness->shutDown();
        stopped = true;
    });
    const bool stopReturned = enginetest::eventually([&] { return stopped.load(); });
    if (!stopReturned)
        file.release();
    stopper.join();
    ASSERT_TRUE(stopReturned) << "the stop waited for the file";
    EXPECT_EQ(workpool::WorkerThread::leftBehindRunning(), 1);
    const std::vector<LogCapture::Line> warnings = log.lines("workpool");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, logging::Level::Warning);
    EXPECT_EQ(warnings[0].text, "decode worker left behind: still waiting for " + file.path);

    // The stalled load's slot is free again, and fresh workers open files.
    ASSERT_TRUE(engine().start(config));
    ASSERT_EQ(engine().loadSource(request(sweep())), 1u);
    EXPECT_TRUE(enginetest::eventually([&] { return ringsReady(1); }));

    file.releaseWith(answer);
    EXPECT_TRUE(enginetest::eventually([] { return workpool::WorkerThread::leftBehindRunning() == 0; }));
    settle();
    EXPECT_TRUE(engine().isLoaded(1)) << "the late open's clean-up reached the new source";
    EXPECT_FALSE(slotIsOpening(engine(), 1));
    EXPECT_TRUE(drainEvents(engine()).empty());
    EXPECT_EQ(log.lines("workpool").size(), 1u);
}

// At a quit the engine is destroyed right after its stop, while the file may
// still not answer: the late open must then call back into nothing.
TEST_F(EngineSourcesTimeoutTest, AnEngineDestroyedDuringAStalledOpenIsNotCalledBackLater)
{
    const std::string answer = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, kRate, 100);
    ASSERT_FALSE(answer.empty());
    StalledFile file;
    ASSERT_TRUE(file.made);
    LogCapture log;
    EXPECT_EQ(engine().loadSource(request(file.path)), audioengine::kInvalidSource);

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        harness.reset();
        destroyed = true;
    });
    const bool gone = enginetest::eventually([&] { return destroyed.load(); });
    if (!gone)
        file.release();
    destroyer.join();
    ASSERT_TRUE(gone) << "the engine waited for the file";

    file.releaseWith(answer);
    EXPECT_TRUE(enginetest::eventually([] { return workpool::WorkerThread::leftBehindRunning() == 0; }));
    EXPECT_EQ(log.lines("workpool").size(), 1u);
}

class EngineSourcesLeadTest : public SourcesFixture
{
protected:
    EngineSourcesLeadTest() : SourcesFixture(4, 100'000'000) {}

    // Where the binding's feeder started writing, in media time.
    std::int64_t firstWrittenNs(std::uint32_t handle)
    {
        std::int64_t ns = -1;
        onControl(engine(), [&] {
            Engine::SourceSlot *slot = EngineTestAccess::slot(engine(), handle);
            if (slot && !slot->bindings.empty() && slot->bindings[0].playheadMap)
                ns = slot->bindings[0].playheadMap->resolve(0).positionNs;
        });
        return ns;
    }
};

// A route lead renders ahead from the cue-in, not from the file's start; a
// live source has no future to render and says so.
TEST_F(EngineSourcesLeadTest, ALeadReachesAheadOfTheCueInAndALiveSourceIgnoresIt)
{
    struct Case
    {
        std::int32_t live;
        std::int64_t leadNs;
        std::int64_t writtenFromNs;
        bool eventRaised;
    };
    const Case cases[] = {{0, 100'000'000, 600'000'000, false}, {1, 0, 500'000'000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.live);
        drainEvents(engine());
        audioengine::SourceLoadRequest r = request(sweep());
        r.cues = {{timeline::CuePoint::kCueIn, 500'000'000}};
        r.live = c.live;
        const std::uint32_t handle = engine().loadSource(r);
        ASSERT_NE(handle, audioengine::kInvalidSource);
        const auto bindings = bindingsOf(engine(), handle);
        ASSERT_EQ(bindings.size(), 1u);
        EXPECT_EQ(bindings[0].leadNs, c.leadNs);
        EXPECT_EQ(firstWrittenNs(handle), c.writtenFromNs);
        // What is heard is the cue-in either way.
        EXPECT_TRUE(enginetest::eventually([&] { return engine().playhead(handle).valid; }));
        EXPECT_EQ(engine().playhead(handle).positionNs, 500'000'000);

        const auto events = drainEvents(engine());
        const bool raised = std::any_of(events.begin(), events.end(), [](const audioengine::EngineEvent &e) {
            return e.kind == audioengine::EngineEvent::Kind::LiveLeadIgnored && e.source == 0 && e.value == 0
                   && e.textView() == "jack:out";
        });
        EXPECT_EQ(raised, c.eventRaised);
        engine().unloadSource(handle);
    }
}

// A list naming no known bus is refused and changes nothing; an empty list
// silences the source; a partly known list routes to what it knows.
TEST_F(EngineSourcesTest, RoutingToUnknownBusesIsRefusedAndAnEmptyListSilences)
{
    const std::uint32_t handle = engine().loadSource(request(sweep()));
    ASSERT_NE(handle, audioengine::kInvalidSource);

    EXPECT_FALSE(engine().routeSource(handle, {"nowhere"}));
    auto bindings = bindingsOf(engine(), handle);
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].bus, 0);
    EXPECT_FALSE(bindings[0].retired);

    EXPECT_TRUE(engine().routeSource(handle, {"nowhere", "aux"}));
    EXPECT_TRUE(enginetest::eventually([&] {
        const auto now = bindingsOf(engine(), handle);
        return now.size() == 1 && now[0].bus == 1 && !now[0].retired;
    }));

    EXPECT_TRUE(engine().routeSource(handle, {}));
    EXPECT_TRUE(enginetest::eventually([&] { return bindingsOf(engine(), handle).empty(); }));
    EXPECT_TRUE(engine().isLoaded(handle));

    EXPECT_FALSE(engine().routeSource(handle + 1, {"main"})) << "not loaded";
}

// Reroutes fade: the old route out and the new route in over 50 ms.
TEST_F(EngineSourcesTest, ARerouteFadesOutOfTheOldBusAndIntoTheNewOverFiftyMs)
{
    const std::string tone = audiotest::makeTone(fixtures::MediaFormat::Wav, kRate, 3000);
    const std::uint32_t handle = engine().loadSource(request(tone));
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine().play(handle, 0.0);
    settle();
    pump(40, {handle});
    ASSERT_NEAR(peak(channel(0), capturedFrames() - kBlock, capturedFrames()), 0.125, 0.01);

    ASSERT_TRUE(engine().routeSource(handle, {"aux"}));
    const auto from = static_cast<std::size_t>(capturedFrames());
    pump(40, {handle});
    const std::size_t fade = static_cast<std::size_t>(nsToFrames(50'000'000));
    const auto oldPair = channel(0);
    const auto newPair = channel(2);
    // Half-way through, both are near half level; after it the old is silent
    // and the new at full level; nothing jumps on the way.
    EXPECT_NEAR(peak(oldPair, from + fade / 2 - 64, from + fade / 2 + 64), 0.0625, 0.01);
    EXPECT_NEAR(peak(newPair, from + fade / 2 - 64, from + fade / 2 + 64), 0.0625, 0.01);
    EXPECT_EQ(peak(oldPair, from + fade + kBlock, oldPair.size()), 0.0);
    EXPECT_NEAR(peak(newPair, from + fade + kBlock, newPair.size()), 0.125, 0.01);
    EXPECT_EQ(peak(newPair, 0, from), 0.0);
    EXPECT_LT(largestStep(newPair, from, newPair.size()), 0.02);
    EXPECT_LT(largestStep(oldPair, from, oldPair.size()), 0.02);
    EXPECT_TRUE(enginetest::eventually([&] { return bindingsOf(engine(), handle).size() == 1; }));
}

// A reroute during a running 2 s stop fade joins the fade where it will be
// 50 ms later and follows it down.
TEST_F(EngineSourcesTest, ARerouteDuringAStopFadeJoinsTheFade)
{
    const std::string tone = audiotest::makeTone(fixtures::MediaFormat::Wav, kRate, 5000);
    const std::uint32_t handle = engine().loadSource(request(tone));
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine().play(handle, 0.0);
    settle();
    pump(20, {handle});
    engine().stopSource(handle, 2000.0);
    settle();
    pump(94, {handle}); // about half a second into the fade
    const double level = peak(channel(0), capturedFrames() - kBlock, capturedFrames()) / 0.125;
    ASSERT_NEAR(level, 0.75, 0.02);

    ASSERT_TRUE(engine().routeSource(handle, {"aux"}));
    const auto from = static_cast<std::size_t>(capturedFrames());
    pump(40, {handle});
    const auto joined = channel(2);
    const std::size_t fifty = static_cast<std::size_t>(nsToFrames(50'000'000));
    // At 50 ms the new route meets the fade (about 2.5 % lower by then) and
    // never rises above it.
    const double expected = (level - 0.025) * 0.125;
    EXPECT_NEAR(peak(joined, from + fifty - 48, from + fifty + 48), expected, 0.005);
    EXPECT_LE(peak(joined, from, joined.size()), expected + 0.005);
    const std::size_t later = from + fifty + 2 * kBlock;
    EXPECT_LT(peak(joined, later, later + 96), expected) << "follows the fade down";
    EXPECT_LT(largestStep(joined, from, joined.size()), 0.02);
}

} // namespace
