#include "engine/show/SwitchLedger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using show::SwitchLedger;
using Outputs = SwitchLedger::Outputs;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t k60Hz = 16'666'667;
constexpr std::int64_t k50Hz = 20 * kMs;

std::string timeText(std::int64_t ns)
{
    return ns % kMs == 0 ? std::to_string(ns / kMs) + "ms" : std::to_string(ns) + "ns";
}

// Keys sorted: the arbiter lists a claim's outputs in no particular order.
std::string keysText(const Outputs &outputs)
{
    std::vector<std::string> keys;
    for (const ctl::OutputId &output : outputs)
        keys.push_back(output.toKey());
    std::sort(keys.begin(), keys.end());
    std::string text;
    for (const std::string &key : keys)
        text += (text.empty() ? "" : ",") + key;
    return text;
}

Outputs outputsOf(const std::vector<std::string> &keys)
{
    Outputs outputs;
    for (const std::string &key : keys)
        outputs.push_back(ctl::OutputId::fromKey(key));
    return outputs;
}

// A picture output on tick grids of its own (by output key, else by its
// canvas's key; none: it does not present). It records every switch and
// confirms them when told, or at once from inside the call.
class FakeVideo final : public ctl::VideoOutput
{
public:
    enum class Confirm { Later, AtOnceTagged, AtOnceUntagged };
    struct Grid
    {
        std::int64_t periodNs = 0;
        std::int64_t anchorNs = 0;
    };
    struct Issued
    {
        ctl::OutputId output;
        std::string content;
        ctl::Transition transition;
    };

    void transitionOutput(const ctl::OutputId &output, const std::string &content,
                          const ctl::Transition &transition) override
    {
        record(output, content, transition);
    }
    void transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition) override
    {
        record(output, std::string(), transition);
    }
    std::int64_t nextPresentNs(const ctl::OutputId &output, std::int64_t atNs) const override
    {
        const Grid *grid = gridOf(output);
        if (!grid || grid->periodNs < 1)
            return atNs;
        const std::int64_t offset = atNs - grid->anchorNs;
        std::int64_t ticks = offset / grid->periodNs;
        if (ticks * grid->periodNs < offset)
            ++ticks;
        return grid->anchorNs + ticks * grid->periodNs;
    }
    std::int64_t tickPeriodNs(const ctl::OutputId &output) const override
    {
        const Grid *grid = gridOf(output);
        return grid ? grid->periodNs : 0;
    }

    // Confirms the nth switch issued on the output (the latest by default)
    // at the given time.
    void confirm(const std::string &key, std::int64_t atNs, int nth = -1, bool tagged = true)
    {
        std::vector<const Issued *> onKey;
        for (const Issued &issued : m_issued) {
            if (issued.output.toKey() == key)
                onKey.push_back(&issued);
        }
        ASSERT_FALSE(onKey.empty()) << "nothing issued on " << key;
        const Issued issued = *onKey[nth < 0 ? onKey.size() - 1 : static_cast<std::size_t>(nth)];
        tell(issued, atNs, tagged);
    }

    std::map<std::string, Grid> grids;
    Confirm mode = Confirm::Later;
    std::vector<std::string> calls;
    const std::vector<Issued> &issued() const { return m_issued; }

private:
    const Grid *gridOf(const ctl::OutputId &output) const
    {
        auto found = grids.find(output.toKey());
        if (found == grids.end() && output.kind != ctl::OutputId::Bus)
            found = grids.find(ctl::OutputId{ctl::OutputId::Canvas, output.canvasId()}.toKey());
        return found == grids.end() ? nullptr : &found->second;
    }
    void record(const ctl::OutputId &output, const std::string &content, const ctl::Transition &transition)
    {
        calls.push_back((content.empty() ? "idle " + output.toKey() : "switch " + output.toKey() + " " + content)
                        + " @" + timeText(transition.audioAtNs) + " #" + std::to_string(transition.tag)
                        + (transition.retire ? " retire" : ""));
        m_issued.push_back({output, content, transition});
        if (mode != Confirm::Later)
            tell(m_issued.back(), transition.audioAtNs, mode == Confirm::AtOnceTagged);
    }
    void tell(const Issued &issued, std::int64_t atNs, bool tagged)
    {
        if (!listener())
            return;
        if (tagged)
            listener()->outputSwitchedAs(issued.output, issued.content, atNs, issued.transition.tag);
        else
            listener()->outputSwitched(issued.output, issued.content, atNs);
    }

    std::vector<Issued> m_issued;
};

class FakeAudio final : public ctl::AudioOutput
{
public:
    void startContent(const std::string &content, const ctl::Transition &transition) override
    {
        calls.push_back("start " + content + " @" + timeText(transition.audioAtNs));
    }
    void yieldContent(const std::string &content, const ctl::Transition &transition, bool pause) override
    {
        calls.push_back((pause ? "pause " : "stop ") + content + " @" + timeText(transition.audioAtNs));
    }

    std::vector<std::string> calls;
};

// A claim in a few words; outputs as keys.
struct C
{
    std::string id;
    std::vector<std::string> keys = {};
    int priority = 0;
    std::int64_t startNs = 0;
    std::string content = {}; // the id when empty
    int busMode = 0;
    ctl::ReactionPolicy::OnRevoke onRevoke = ctl::ReactionPolicy::Hold;
};

ctl::Claim make(const C &c)
{
    ctl::Claim claim;
    claim.id = c.id;
    claim.owner = "owner";
    claim.content = c.content.empty() ? c.id : c.content;
    claim.outputs = outputsOf(c.keys);
    claim.priority = c.priority;
    claim.startNs = c.startNs;
    claim.reaction.busMode = c.busMode;
    claim.reaction.onRevoke = c.onRevoke;
    return claim;
}

std::vector<ctl::Claim> makeAll(const std::vector<C> &claims)
{
    std::vector<ctl::Claim> list;
    for (const C &c : claims)
        list.push_back(make(c));
    return list;
}

struct Options
{
    FakeVideo::Confirm confirm = FakeVideo::Confirm::Later;
    bool offAirHook = true;
    bool withVideo = true;
    bool withAudio = true;
    std::map<std::string, FakeVideo::Grid> grids = {};
    // Default picture transitions by output key; a cut elsewhere.
    std::map<std::string, transitions::TransitionSpec> transitions = {};
};

// The ledger with recording outputs and hooks on a clock the test sets.
struct World
{
    explicit World(const Options &options = {})
        : ledger(options.withVideo ? &video : nullptr, options.withAudio ? &audio : nullptr)
    {
        video.mode = options.confirm;
        video.grids = options.grids;
        SwitchLedger::Hooks hooks;
        hooks.now = [this] { return now; };
        const auto timed = [this](const char *what) {
            return [this, what](const std::string &id, const Outputs &outputs, std::int64_t atNs) {
                events.push_back(std::string(what) + " " + id + " " + keysText(outputs) + " @" + timeText(atNs));
            };
        };
        hooks.claimSwitching = timed("switching");
        hooks.onAir = timed("on");
        if (options.offAirHook)
            hooks.offAir = timed("off");
        hooks.claimGranted = [this](const std::string &id, const Outputs &outputs) {
            events.push_back("granted " + id + " " + keysText(outputs));
        };
        hooks.claimRevoked = [this](const std::string &id, const Outputs &outputs, bool stillLive,
                                    const Outputs &orphaned) {
            events.push_back("revoked " + id + " " + keysText(outputs) + (stillLive ? " live" : "")
                             + (orphaned.empty() ? "" : " orphaned " + keysText(orphaned)));
        };
        hooks.unresolvedZone = [this](const ctl::OutputId &zone) { events.push_back("unresolved " + zone.toKey()); };
        const auto life = [this](const char *what) {
            return [this, what](const std::string &id, std::int64_t atNs, std::int64_t lengthNs) {
                events.push_back(std::string(what) + " " + id + " @" + timeText(atNs) + " +" + timeText(lengthNs));
            };
        };
        hooks.claimEntered = life("entered");
        hooks.claimExited = life("exited");
        ledger.setHooks(std::move(hooks));
        ledger.setTransitionResolver([defaults = options.transitions](const ctl::OutputId &output) {
            const auto found = defaults.find(output.toKey());
            return found == defaults.end() ? transitions::TransitionSpec{} : found->second;
        });
        ledger.setSectionResolver([this](const std::string &canvas) {
            const auto found = sections.find(canvas);
            return found == sections.end() ? std::vector<std::string>() : found->second;
        });
    }

    std::vector<std::string> eventsStarting(const std::vector<std::string> &prefixes) const
    {
        std::vector<std::string> picked;
        for (const std::string &event : events) {
            const bool wanted = std::any_of(prefixes.begin(), prefixes.end(),
                                            [&event](const std::string &p) { return event.starts_with(p + " "); });
            if (wanted)
                picked.push_back(event);
        }
        return picked;
    }

    // What the claim's pending on-air reports wait for: "key=seq", a queued
    // switch as "key=queued".
    std::string onWaits(const std::string &claimId) const
    {
        std::vector<std::string> waits;
        for (const SwitchLedger::PendingAir &record : ledger.pendingOn()) {
            if (record.claimId != claimId)
                continue;
            for (const auto &[key, seq] : record.waiting)
                waits.push_back(key + "=" + (seq == SwitchLedger::kQueued ? "queued" : std::to_string(seq)));
        }
        std::sort(waits.begin(), waits.end());
        std::string text;
        for (const std::string &w : waits)
            text += (text.empty() ? "" : " ") + w;
        return text;
    }

    std::int64_t now = 0;
    std::map<std::string, std::vector<std::string>> sections;
    std::vector<std::string> events;
    FakeVideo video;
    FakeAudio audio;
    SwitchLedger ledger;
};

using Strings = std::vector<std::string>;

// Video calls without their sequence numbers, sorted.
Strings untagged(Strings calls)
{
    for (std::string &call : calls)
        call = call.substr(0, call.find(" #"));
    std::sort(calls.begin(), calls.end());
    return calls;
}

// One step of a scenario and what it must produce; an expectation left
// unset is not checked.
struct Step
{
    std::function<void(World &)> act;
    std::optional<Strings> air = {}; // on-air and off-air reports
    std::optional<Strings> video = {};
    std::optional<Strings> audio = {};
    std::optional<Strings> hooks = {}; // every hook call
    std::function<void(World &)> check = {};
};

struct Scenario
{
    const char *name;
    std::vector<Step> steps;
    Options options = {};
};

void PrintTo(const Scenario &scenario, std::ostream *os)
{
    *os << scenario.name;
}

// Step actions.
std::function<void(World &)> submit(std::vector<C> claims, std::int64_t atNs = 0)
{
    return [=](World &w) { w.ledger.applyBatch(makeAll(claims), {}, atNs); };
}
std::function<void(World &)> removeIds(std::vector<std::string> ids, std::int64_t atNs = 0)
{
    return [=](World &w) { w.ledger.applyBatch({}, ids, atNs); };
}
std::function<void(World &)> confirm(std::string key, std::int64_t atNs, int nth = -1, bool tagged = true)
{
    return [=](World &w) { w.video.confirm(key, atNs, nth, tagged); };
}
std::function<void(World &)> setNow(std::int64_t ns)
{
    return [=](World &w) { w.now = ns; };
}
std::function<void(World &)> forward(std::int64_t ns)
{
    return [=](World &w) {
        w.now = ns;
        w.ledger.forwardDue(ns);
    };
}
std::function<void(World &)> bringForward(std::string id, std::int64_t fromNs, std::int64_t toNs)
{
    return [=](World &w) { w.ledger.bringForward(id, fromNs, toNs); };
}
std::function<void(World &)> setSections(std::string canvas, std::vector<std::string> names)
{
    return [=](World &w) { w.sections[canvas] = names; };
}
std::function<void(World &)> refresh()
{
    return [](World &w) { w.ledger.refreshOutputs(); };
}
std::function<void(World &)> both(std::function<void(World &)> a, std::function<void(World &)> b)
{
    return [=](World &w) {
        a(w);
        b(w);
    };
}

class LedgerScenario : public testing::TestWithParam<Scenario>
{
protected:
    void run()
    {
        const Scenario &scenario = GetParam();
        World world(scenario.options);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step &step = scenario.steps[i];
            world.events.clear();
            world.video.calls.clear();
            world.audio.calls.clear();
            if (step.act)
                step.act(world);
            if (step.air) {
                EXPECT_EQ(world.eventsStarting({"on", "off"}), *step.air);
            }
            if (step.video) {
                EXPECT_EQ(world.video.calls, *step.video);
            }
            if (step.audio) {
                EXPECT_EQ(world.audio.calls, *step.audio);
            }
            if (step.hooks) {
                EXPECT_EQ(world.events, *step.hooks);
            }
            if (step.check)
                step.check(world);
        }
    }
};

TEST_P(LedgerScenario, Runs)
{
    run();
}

std::string nameOf(const testing::TestParamInfo<Scenario> &info)
{
    return info.param.name;
}

const std::map<std::string, FakeVideo::Grid> kCanvasAt60Hz = {{"canvas:c", {k60Hz, 0}}};

// Switching and settling: what is reported on and off air, and when.
const Scenario kSwitching[] = {
    {"ConfirmedSwitchOntoAnEmptyOutputIsOnAirOnce",
     {
         {.act = submit({{"a", {"canvas:c"}}}),
          .video = Strings{"switch canvas:c a @100ms #1"},
          .hooks = Strings{"switching a canvas:c @100ms", "granted a canvas:c", "entered a @100ms +0ms"}},
         {.act = confirm("canvas:c", 100 * kMs),
          .air = Strings{"on a canvas:c @100ms"},
          .check = [](World &w) { EXPECT_EQ(w.ledger.holders().at("canvas:c"), "a"); }},
         {.act = confirm("canvas:c", 100 * kMs), .air = Strings{}},
     }},
    {"SwitchNotLaterThanAnUnshownOneOvertakesIt",
     {
         {.act = submit({{"a", {"canvas:c"}, 0, 200 * kMs}}, 200 * kMs),
          .video = Strings{"switch canvas:c a @200ms #1"}},
         {.act = submit({{"b", {"canvas:c"}, 1, 150 * kMs}}, 150 * kMs),
          .air = Strings{},
          .video = Strings{"switch canvas:c b @150ms #2"}},
         {.act = confirm("canvas:c", 150 * kMs), .air = Strings{"on b canvas:c @150ms"}},
         {.act = confirm("canvas:c", 200 * kMs, 0), .air = Strings{}},
     }},
    {"SwitchAfterAnUnconfirmedOnesTimeReplacesIt",
     {
         {.act = submit({{"a", {"canvas:c"}}}), .video = Strings{"switch canvas:c a @100ms #1"}},
         {.act = both(setNow(150 * kMs), submit({{"b", {"canvas:c"}, 1}})),
          .air = Strings{},
          .video = Strings{"switch canvas:c b @250ms #2"}},
         {.act = confirm("canvas:c", 250 * kMs), .air = Strings{"on b canvas:c @250ms"}},
     }},
    {"ReplacedSwitchShownAfterAllReportsBothClaims",
     {
         {.act = submit({{"a", {"canvas:c"}}})},
         {.act = both(setNow(150 * kMs), submit({{"b", {"canvas:c"}, 1}}))},
         {.act = confirm("canvas:c", 100 * kMs, 0), .air = Strings{"on a canvas:c @100ms"}},
         {.act = confirm("canvas:c", 250 * kMs), .air = Strings{"off a canvas:c @250ms", "on b canvas:c @250ms"}},
     }},
    {"SwitchForALaterTickWaitsInTheQueue",
     {
         {.act = submit({{"a", {"canvas:c"}, 0, 100 * kMs}}, 100 * kMs)},
         {.act = submit({{"b", {"canvas:c"}, 1, 300 * kMs}}, 300 * kMs),
          .air = Strings{},
          .video = Strings{},
          .check = [](World &w) { EXPECT_EQ(w.onWaits("b"), "canvas:c=queued"); }},
         {.act = confirm("canvas:c", 100 * kMs),
          .air = Strings{"on a canvas:c @100ms"},
          .video = Strings{"switch canvas:c b @300ms #2"},
          .check = [](World &w) { EXPECT_EQ(w.onWaits("b"), "canvas:c=2"); }},
         {.act = confirm("canvas:c", 300 * kMs), .air = Strings{"off a canvas:c @300ms", "on b canvas:c @300ms"}},
     }},
    {"ConfirmationWithoutATimeMakesTheReportUntimed",
     {
         {.act = submit({{"a", {"canvas:c", "canvas:d"}}})},
         {.act = confirm("canvas:c", 100 * kMs), .air = Strings{}},
         {.act = confirm("canvas:d", 0), .air = Strings{"on a canvas:c,canvas:d @0ms"}},
     }},
    {"BusesReportWithThePictureOrAtTheEndOfTheBatch",
     {
         {.act = both(setNow(50 * kMs), submit({{"a", {"canvas:c", "bus:1"}}})), .air = Strings{}},
         {.act = confirm("canvas:c", 150 * kMs), .air = Strings{"on a bus:1,canvas:c @150ms"}},
         {.act = submit({{"b", {"bus:2"}}}), .air = Strings{"on b bus:2 @50ms"}},
         // Leaving a picture that is still to be replaced: the bus goes with it.
         {.act = removeIds({"a"}), .air = Strings{}, .video = Strings{"idle canvas:c @150ms #2"}},
         {.act = confirm("canvas:c", 150 * kMs), .air = Strings{"off a bus:1,canvas:c @150ms"}},
     }},
    {"ReswitchingAnOutputToItsHolderReportsNothing",
     {
         {.act = submit({{"a", {"canvas:c"}, 0, 100 * kMs}}, 100 * kMs)},
         {.act = confirm("canvas:c", 100 * kMs), .air = Strings{"on a canvas:c @100ms"}},
         {.act = submit({{"b", {"canvas:c"}, 1, 200 * kMs}}, 200 * kMs),
          .video = Strings{"switch canvas:c b @200ms #2"}},
         {.act = removeIds({"b"}), .air = Strings{}, .video = Strings{"switch canvas:c a @100ms #3"}},
         {.act = confirm("canvas:c", 100 * kMs), .air = Strings{}},
         {.act = confirm("canvas:c", 200 * kMs, 1), .air = Strings{}},
     }},
    {"WithoutAnOffAirHookNoOnAirReportComesEither",
     {
         {.act = submit({{"a", {"canvas:c"}}, {"b", {"bus:1"}}}), .air = Strings{}},
         {.act = confirm("canvas:c", 100 * kMs), .air = Strings{}},
     },
     {.offAirHook = false}},
    {"ConfirmationFromInsideTheSwitchWaitsForTheLedgersWork",
     {
         {.act = submit({{"a", {"canvas:c", "bus:1"}}, {"b", {"canvas:d"}}}),
          .hooks = Strings{"switching a bus:1,canvas:c @100ms", "switching b canvas:d @100ms",
                           "granted a bus:1,canvas:c", "granted b canvas:d", "entered a @100ms +0ms",
                           "entered b @100ms +0ms", "on a bus:1,canvas:c @100ms", "on b canvas:d @100ms"}},
     },
     {.confirm = FakeVideo::Confirm::AtOnceTagged}},
    {"UntaggedConfirmationFromInsideTheSwitchSettlesToo",
     {
         {.act = submit({{"a", {"canvas:c"}}}), .air = Strings{"on a canvas:c @100ms"}},
         {.act = submit({{"b", {"canvas:c"}, 1}}), .air = Strings{"off a canvas:c @100ms", "on b canvas:c @100ms"}},
     },
     {.confirm = FakeVideo::Confirm::AtOnceUntagged}},
};
INSTANTIATE_TEST_SUITE_P(Switching, LedgerScenario, testing::ValuesIn(kSwitching), nameOf);

// Queued switches: replaced on the same tick, sent on their tick, re-timed
// when late.
const Scenario kQueues[] = {
    {"SwitchForTheTickOfAQueuedOneReplacesIt",
     {
         {.act = submit({{"a", {"canvas:c"}, 0, 100 * kMs}}, 100 * kMs)},
         {.act = submit({{"b", {"canvas:c"}, 1, 290 * kMs}}, 290 * kMs),
          .check = [](World &w) { EXPECT_EQ(w.onWaits("b"), "canvas:c=queued"); }},
         // 290 ms and 295 ms land on the same 60 Hz tick.
         {.act = submit({{"c", {"canvas:c"}, 2, 295 * kMs}}, 295 * kMs),
          .video = Strings{},
          .check =
              [](World &w) {
                  EXPECT_EQ(w.onWaits("b"), "");
                  EXPECT_EQ(w.onWaits("c"), "canvas:c=queued");
              }},
         {.act = confirm("canvas:c", 100'000'002),
          .air = Strings{"on a canvas:c @100000002ns"},
          .video = Strings{"switch canvas:c c @295ms #2"}},
         {.act = confirm("canvas:c", 300'000'006),
          .air = Strings{"off a canvas:c @300000006ns", "on c canvas:c @300000006ns"}},
     },
     {.grids = kCanvasAt60Hz}},
    {"LaterSwitchOnTheCurrentOnesTickIsSentAtOnce",
     {
         {.act = submit({{"a", {"canvas:c"}, 0, 90 * kMs}}, 90 * kMs)},
         // 90 ms and 95 ms land on the same 60 Hz tick: nothing to wait for.
         {.act = submit({{"b", {"canvas:c"}, 1, 95 * kMs}}, 95 * kMs),
          .video = Strings{"switch canvas:c b @95ms #2"}},
         {.act = confirm("canvas:c", 100'000'002), .air = Strings{"on b canvas:c @100000002ns"}},
     },
     {.grids = kCanvasAt60Hz}},
    {"QueuedSwitchSentLateIsRetimedAndAnnouncedAgain",
     {
         {.act = submit({{"a", {"canvas:c"}, 0, 100 * kMs}}, 100 * kMs)},
         {.act = submit({{"b", {"canvas:c"}, 1, 200 * kMs}}, 200 * kMs), .video = Strings{}},
         {.act = both(setNow(250 * kMs), confirm("canvas:c", 100'000'002)),
          .video = Strings{"switch canvas:c b @250000005ns #2"},
          .hooks = Strings{"switching b canvas:c @250000005ns", "on a canvas:c @100000002ns"}},
     },
     {.grids = kCanvasAt60Hz}},
    {"QueuedSwitchIsForwardedOnTheTickOfTheOneAhead",
     {
         {.act = submit({{"a", {"canvas:c"}, 0, 100 * kMs}}, 100 * kMs),
          .check = [](World &w) { EXPECT_FALSE(w.ledger.nextForwardDueNs()); }},
         {.act = submit({{"b", {"canvas:c"}, 1, 200 * kMs}}, 200 * kMs),
          .check = [](World &w) { EXPECT_EQ(w.ledger.nextForwardDueNs(), 100'000'002); }},
         {.act = forward(100'000'001), .video = Strings{}},
         {.act = forward(100'000'002), .video = Strings{"switch canvas:c b @200ms #2"}},
         // The first was never confirmed: only the second claim is on air.
         {.act = confirm("canvas:c", 200 * kMs), .air = Strings{"on b canvas:c @200ms"}},
     },
     {.grids = kCanvasAt60Hz}},
    {"WithoutATickPeriodAQueuedSwitchFollowsOneFrameLater",
     {
         {.act = submit({{"a", {"canvas:c"}, 0, 100 * kMs}}, 100 * kMs)},
         {.act = submit({{"b", {"canvas:c"}, 1, 200 * kMs}}, 200 * kMs),
          .check = [](World &w) { EXPECT_EQ(w.ledger.nextForwardDueNs(), 100 * kMs + k60Hz); }},
         {.act = forward(100 * kMs + k60Hz - 1), .video = Strings{}},
         {.act = forward(100 * kMs + k60Hz), .video = Strings{"switch canvas:c b @200ms #2"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(Queues, LedgerScenario, testing::ValuesIn(kQueues), nameOf);

// Releases brought forward, and outputs retired when the venue changes.
const Scenario kDepartures[] = {
    {"EarlierReleaseMovesAnUnstartedIdleSwitch",
     {
         {.act = submit({{"a", {"canvas:c"}}})},
         {.act = confirm("canvas:c", 100 * kMs)},
         {.act = removeIds({"a"}, 500 * kMs), .video = Strings{"idle canvas:c @500ms #2"}},
         {.act = both(setNow(200 * kMs), bringForward("a", 500 * kMs, 300 * kMs)),
          .video = Strings{"idle canvas:c @300ms #3"}},
         {.act = confirm("canvas:c", 500 * kMs, 0), .air = Strings{}},
         {.act = confirm("canvas:c", 300 * kMs), .air = Strings{"off a canvas:c @300ms"}},
     }},
    {"LaterReleaseOrOneAfterTheSwitchStartedChangesNothing",
     {
         {.act = submit({{"a", {"canvas:c"}}})},
         {.act = confirm("canvas:c", 100 * kMs)},
         {.act = removeIds({"a"}, 500 * kMs)},
         {.act = bringForward("a", 500 * kMs, 600 * kMs), .video = Strings{}},
         {.act = both(setNow(500 * kMs), bringForward("a", 500 * kMs, 300 * kMs)), .video = Strings{}},
     }},
    {"IncomingClaimThatMayNotStartEarlierWaitsBehindIdle",
     {
         {.act = submit({{"a", {"canvas:c"}}})},
         {.act = confirm("canvas:c", 100 * kMs)},
         {.act = submit({{"b", {"canvas:c"}, 1, 500 * kMs}}, 500 * kMs),
          .video = Strings{"switch canvas:c b @500ms #2"}},
         {.act = both(setNow(200 * kMs), bringForward("a", 500 * kMs, 300 * kMs)),
          .video = Strings{"idle canvas:c @300ms #3"},
          .check = [](World &w) { EXPECT_EQ(w.onWaits("b"), "canvas:c=queued"); }},
         {.act = confirm("canvas:c", 300 * kMs),
          .air = Strings{"off a canvas:c @300ms"},
          .video = Strings{"switch canvas:c b @500ms #4"},
          .check = [](World &w) { EXPECT_EQ(w.onWaits("b"), "canvas:c=4"); }},
         {.act = confirm("canvas:c", 500 * kMs), .air = Strings{"on b canvas:c @500ms"}},
     }},
    {"RemovedSectionRetiresItsZoneWithACut",
     {
         {.act = both(setSections("c", {"l", "r"}), submit({{"x", {"zone:c#r"}}}))},
         {.act = confirm("zone:c#r", 100 * kMs), .air = Strings{"on x zone:c#r @100ms"}},
         {.act = both(setNow(200 * kMs), both(setSections("c", {"l"}), refresh())),
          .air = Strings{},
          .video = Strings{"idle zone:c#r @300ms #2 retire"},
          .check =
              [](World &w) {
                  const ctl::Transition &sent = w.video.issued().back().transition;
                  ASSERT_TRUE(sent.video);
                  EXPECT_TRUE(transitions::isCut(*sent.video));
                  EXPECT_TRUE(w.ledger.leavesWithRetiredArea("x"));
                  EXPECT_FALSE(w.ledger.claims().contains("x"));
              }},
         {.act = confirm("zone:c#r", 300 * kMs), .air = Strings{"off x zone:c#r @300ms"}},
     }},
    {"ClaimStillShownElsewhereIsNotRetired",
     {
         {.act = both(setSections("c", {"l", "r"}), submit({{"x", {"canvas:c"}}}))},
         {.act = both(confirm("zone:c#l", 100 * kMs), confirm("zone:c#r", 100 * kMs)),
          .air = Strings{"on x zone:c#l,zone:c#r @100ms"}},
         {.act = both(setSections("c", {"l"}), refresh()), .air = Strings{}, .video = Strings{}},
     }},
    {"ClaimStillOnABusIsNotRetired",
     {
         {.act = both(setSections("c", {"l", "r"}), submit({{"x", {"zone:c#r", "bus:1"}}}))},
         {.act = confirm("zone:c#r", 100 * kMs), .air = Strings{"on x bus:1,zone:c#r @100ms"}},
         {.act = both(setSections("c", {"l"}), refresh()), .air = Strings{}, .video = Strings{}},
     }},
    {"CanvasGivenSectionsSendsItsDepartureWithTheNewZones",
     {
         {.act = submit({{"a", {"canvas:c"}}})},
         {.act = confirm("canvas:c", 100 * kMs)},
         {.act = submit({{"b", {"canvas:c"}, 1}}), .video = Strings{"switch canvas:c b @100ms #2"}},
         // The arbiter lists the zones in no fixed order.
         {.act = both(setSections("c", {"l", "r"}), refresh()),
          .air = Strings{},
          .check =
              [](World &w) {
                  EXPECT_EQ(untagged(w.video.calls), (Strings{"switch zone:c#l b @100ms", "switch zone:c#r b @100ms"}));
              }},
         {.act = confirm("zone:c#l", 150 * kMs), .air = Strings{}},
         {.act = confirm("zone:c#r", 160 * kMs),
          .air = Strings{"off a canvas:c @160ms", "on b zone:c#l,zone:c#r @160ms"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(Departures, LedgerScenario, testing::ValuesIn(kDepartures), nameOf);

// Times of a batch and the audio side.
const Scenario kBatches[] = {
    {"BusOnlyOutcomeAppliesAtOnce",
     {
         {.act = both(setNow(50 * kMs), submit({{"a", {"bus:1"}}})),
          .audio = Strings{"start a @0ms"},
          .check =
              [](World &w) {
                  EXPECT_EQ(w.eventsStarting({"switching"}), Strings{"switching a bus:1 @0ms"});
                  EXPECT_EQ(w.ledger.arbiter().nowNs(), 150 * kMs);
              }},
     }},
    {"PictureOutcomeAppliesAfterTheLead",
     {
         {.act = both(setNow(50 * kMs), submit({{"a", {"canvas:c"}}})),
          .video = Strings{"switch canvas:c a @150ms #1"},
          .check =
              [](World &w) {
                  EXPECT_EQ(w.eventsStarting({"switching"}), Strings{"switching a canvas:c @150ms"});
              }},
     }},
    {"PictureOutcomeWaitsForTheClaimsOwnStart",
     {
         {.act = both(setNow(50 * kMs), submit({{"a", {"canvas:c", "bus:1"}, 0, 400 * kMs}})),
          .video = Strings{"switch canvas:c a @400ms #1"},
          .audio = Strings{"start a @400ms"}},
     }},
    {"WithoutOutputsOnlyBusesAreReported",
     {
         {.act = submit({{"a", {"canvas:c", "bus:1"}}, {"b", {"canvas:d"}}}), .air = Strings{"on a bus:1 @100ms"}},
         {.act = removeIds({"a", "b"}), .air = Strings{"off a bus:1 @100ms"}},
     },
     {.withVideo = false, .withAudio = false}},
    {"IdRemovedAndSubmittedInOneBatchStaysHeld",
     {
         {.act = submit({{"a", {"canvas:c"}}})},
         {.act = [](World &w) { w.ledger.applyBatch(makeAll({{"a", {"canvas:d"}}}), {"a"}, 0); },
          .check =
              [](World &w) {
                  ASSERT_TRUE(w.ledger.claims().contains("a"));
                  EXPECT_EQ(keysText(w.ledger.claims().at("a").outputs), "canvas:d");
              }},
     }},
    {"OneContentOnBusesStartsOnce",
     {
         {.act = submit({{"a", {"bus:1", "bus:2"}, 0, 0, "song"}, {"b", {"bus:3"}, 0, 0, "song"}}),
          .audio = Strings{"start song @0ms"}},
     }},
    {"StoppingClaimIsStoppedWhenBeaten",
     {
         {.act = submit({{"x", {"bus:1"}, 0, 0, {}, 0, ctl::ReactionPolicy::Stop}})},
         {.act = submit({{"y", {"bus:1"}, 1}}),
          .audio = Strings{"start y @0ms", "stop x @0ms"},
          .check = [](World &w) { EXPECT_FALSE(w.ledger.claims().contains("x")); }},
     }},
    {"HoldingClaimIsPausedWhileHeldAndStoppedOnceGone",
     {
         {.act = submit({{"x", {"bus:1"}}})},
         {.act = submit({{"y", {"bus:1"}, 1}}), .audio = Strings{"start y @0ms", "pause x @0ms"}},
         {.act = removeIds({"y"}), .audio = Strings{"start x @0ms", "stop y @0ms"}},
         {.act = removeIds({"x"}), .audio = Strings{"stop x @0ms"}},
     }},
    {"BeatenEverywhereOrWithoutOutputsIsNotHeld",
     {
         {.act = submit({{"x", {"canvas:c"}, 5}})},
         {.act = submit({{"s", {"canvas:c"}, 1, 0, {}, 0, ctl::ReactionPolicy::Stop}, {"z", {"zone:c#none"}}}),
          .check =
              [](World &w) {
                  EXPECT_TRUE(w.ledger.claims().contains("x"));
                  EXPECT_FALSE(w.ledger.claims().contains("s"));
                  EXPECT_FALSE(w.ledger.claims().contains("z"));
              }},
     }},
    {"EntriesAndExitsFollowTheArbiterWithTheirTransitions",
     {
         {.act = submit({{"a", {"canvas:c"}}}),
          .check =
              [](World &w) {
                  EXPECT_EQ(w.eventsStarting({"entered", "exited"}), Strings{"entered a @100ms +400ms"});
              }},
         // Beaten but held: still present, no exit.
         {.act = submit({{"b", {"canvas:c"}, 1}}),
          .check =
              [](World &w) {
                  EXPECT_EQ(w.eventsStarting({"entered", "exited"}), Strings{"entered b @100ms +400ms"});
              }},
         {.act = removeIds({"a", "b"}),
          .check =
              [](World &w) {
                  EXPECT_EQ(w.eventsStarting({"entered", "exited"}),
                            (Strings{"exited a @100ms +0ms", "exited b @100ms +400ms"}));
              }},
     },
     {.transitions = {{"canvas:c", {transitions::TransitionSpec::Dissolve, 400 * kMs}}}}},
};
INSTANTIATE_TEST_SUITE_P(Batches, LedgerScenario, testing::ValuesIn(kBatches), nameOf);

TEST(SwitchLedgerOutputs, ExpandsCanvasesIntoTheirZones)
{
    World w;
    w.sections = {{"c", {"s2", "s1"}}};
    struct Case
    {
        std::string key;
        std::vector<std::string> expanded;
        std::vector<std::string> unresolved;
        bool addressable;
    };
    const Case cases[] = {
        {"canvas:c", {"zone:c#s2", "zone:c#s1"}, {}, false},
        {"zone:c#s1", {"zone:c#s1"}, {}, true},
        {"zone:c#x", {}, {"zone:c#x"}, false},
        {"zone:e#s", {}, {"zone:e#s"}, false}, // a canvas without sections
        {"canvas:e", {"canvas:e"}, {}, true},
        {"bus:1", {"bus:1"}, {}, true},
        {"layer:c#score", {"layer:c#score"}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Outputs unresolved;
        EXPECT_EQ(w.ledger.expandOutputs(outputsOf({c.key}), &unresolved), outputsOf(c.expanded));
        EXPECT_EQ(unresolved, outputsOf(c.unresolved));
        EXPECT_EQ(w.ledger.addressable(c.key), c.addressable);
    }
}

TEST(SwitchLedgerOutputs, ZonesThatDoNotResolveAreReportedAfterTheOutcome)
{
    World w;
    w.sections = {{"c", {"s2", "s1"}}};
    w.ledger.applyBatch(makeAll({{"a", {"canvas:c", "zone:c#x"}}, {"b", {"canvas:d", "zone:e#s"}}}), {}, 0);

    EXPECT_EQ(w.ledger.arbiter().claims().at("a").outputs, outputsOf({"zone:c#s2", "zone:c#s1"}));
    EXPECT_EQ(w.ledger.claims().at("a").outputs, outputsOf({"canvas:c", "zone:c#x"}));
    EXPECT_EQ(w.events, (Strings{"switching a zone:c#s1,zone:c#s2 @100ms", "switching b canvas:d @100ms",
                                 "granted a zone:c#s1,zone:c#s2", "granted b canvas:d", "entered a @100ms +0ms",
                                 "entered b @100ms +0ms", "unresolved zone:c#x", "unresolved zone:e#s"}));
}

TEST(SwitchLedgerOutputs, WinnersAndPreview)
{
    World w;
    w.sections = {{"c", {"l", "r"}}};
    w.ledger.applyBatch(makeAll({{"hot:2", {"canvas:c"}}}), {}, 0);
    w.ledger.applyBatch(makeAll({{"hot:1", {"zone:c#l"}}, {"seq:1", {"canvas:d"}}}), {}, 0);

    const Outputs asked = outputsOf({"canvas:c", "canvas:d", "zone:c#l", "canvas:none"});
    EXPECT_EQ(w.ledger.winnersOn(asked, ""), (Strings{"hot:1", "hot:2", "seq:1"}));
    EXPECT_EQ(w.ledger.winnersOn(asked, "hot:"), (Strings{"hot:1", "hot:2"}));
    EXPECT_EQ(w.ledger.winnersOn(asked, "Hot:"), Strings{});

    // The preview calls nothing and decides what the batch then decides.
    w.events.clear();
    w.video.calls.clear();
    const std::vector<ctl::Claim> batch = makeAll({{"hot:3", {"canvas:c"}, 1}, {"seq:2", {"canvas:d", "bus:1"}}});
    const ctl::Outcome preview = w.ledger.preview(batch, {"seq:1"}, 300 * kMs);
    EXPECT_TRUE(w.events.empty());
    EXPECT_TRUE(w.video.calls.empty());
    EXPECT_TRUE(w.audio.calls.empty());
    Strings previewed;
    for (const ctl::ClaimTransition &entry : preview.granted)
        previewed.push_back("granted " + entry.claimId + " " + keysText(entry.outputs));
    for (const ctl::ClaimTransition &entry : preview.revoked)
        previewed.push_back("revoked " + entry.claimId + " " + keysText(entry.outputs)
                            + (entry.stillLive ? " live" : ""));
    ASSERT_FALSE(previewed.empty());
    w.ledger.applyBatch(batch, {"seq:1"}, 300 * kMs);
    EXPECT_EQ(w.eventsStarting({"granted", "revoked"}), previewed);
}

TEST(SwitchLedgerTiming, NextTickAndPeriodOfOutputs)
{
    World w(Options{.grids = {{"canvas:a", {k50Hz, 0}}, {"canvas:b", {k60Hz, 0}}}});
    SwitchLedger blind(nullptr, nullptr);
    struct Case
    {
        std::vector<std::string> keys;
        std::int64_t atNs;
        std::int64_t next;
        std::int64_t period;
    };
    const Case cases[] = {
        {{}, 30 * kMs, 30 * kMs, 0},
        {{"bus:1", "bus:2"}, 30 * kMs, 30 * kMs, 0},
        {{"canvas:a"}, 30 * kMs, 40 * kMs, k50Hz},
        {{"canvas:b"}, 30 * kMs, 2 * k60Hz, k60Hz},
        {{"canvas:a", "canvas:b", "bus:1"}, 30 * kMs, 40 * kMs, k50Hz},
        {{"canvas:quiet"}, 30 * kMs, 30 * kMs, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        EXPECT_EQ(w.ledger.nextPresentNs(outputsOf(c.keys), c.atNs), c.next);
        EXPECT_EQ(w.ledger.tickPeriodNs(outputsOf(c.keys)), c.period);
        EXPECT_EQ(blind.nextPresentNs(outputsOf(c.keys), c.atNs), c.atNs);
        EXPECT_EQ(blind.tickPeriodNs(outputsOf(c.keys)), 0);
    }
}

TEST(SwitchLedgerTiming, ContentionAndDefaultStartAddTheLeadToNow)
{
    World w;
    w.now = 70 * kMs;
    EXPECT_EQ(w.ledger.contendAtNs(0), 170 * kMs);
    EXPECT_EQ(w.ledger.contendAtNs(5 * kMs), 5 * kMs);
    EXPECT_EQ(w.ledger.defaultStartNs(), 170 * kMs);
    SwitchLedger clockless(nullptr, nullptr);
    EXPECT_EQ(clockless.contendAtNs(0), 0);
    EXPECT_EQ(clockless.defaultStartNs(), 0);
}

TEST(SwitchLedgerLifetime, ListensToTheVideoOutputWhileItLives)
{
    FakeVideo video;
    {
        SwitchLedger ledger(&video, nullptr);
        EXPECT_EQ(video.listener(), &ledger);
    }
    EXPECT_EQ(video.listener(), nullptr);
}

} // namespace
