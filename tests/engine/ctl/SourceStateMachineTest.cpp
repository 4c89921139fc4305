#include "engine/ctl/SourceStateMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ctl {

void PrintTo(SourceState s, std::ostream *os) { *os << toString(s); }
void PrintTo(SourceTrigger t, std::ostream *os) { *os << toString(t); }

} // namespace ctl

namespace {

using ctl::nextState;
using ctl::SourceState;
using ctl::SourceStateMachine;
using ctl::SourceTrigger;

using S = SourceState;
using T = SourceTrigger;
using Next = std::optional<SourceState>;

constexpr Next no = std::nullopt;
constexpr int kTriggerCount = 12;

// The whole transition table, one row per state and one column per trigger
// in enumeration order (Load ... Reset); `no` is a refused trigger. Written
// out in full so that a change of any single cell shows up here.
struct Row
{
    SourceState state;
    std::array<Next, kTriggerCount> next;
};

// clang-format off
const Row kTable[] = {
    //            Load       LoadOk    LoadFail   Play        Pause      Resume      Stop      StopFade     StopComplete EndReached ErrorOccurred Reset
    {S::Empty,    {S::Loading, no,       no,        no,         no,        no,         no,       no,          no,          no,        no,          S::Empty}},
    {S::Loading,  {no,         S::Ready, S::Error,  no,         no,        no,         no,       no,          no,          no,        S::Error,    S::Empty}},
    {S::Ready,    {S::Loading, no,       no,        S::Playing, no,        no,         no,       no,          no,          no,        S::Error,    S::Empty}},
    {S::Playing,  {S::Loading, no,       no,        no,         S::Paused, no,         S::Ready, S::Stopping, no,          S::Ready,  S::Error,    S::Empty}},
    {S::Paused,   {S::Loading, no,       no,        no,         no,        S::Playing, S::Ready, no,          no,          no,        S::Error,    S::Empty}},
    {S::Stopping, {no,         no,       no,        S::Playing, no,        no,         no,       no,          S::Ready,    no,        S::Error,    S::Empty}},
    {S::Error,    {S::Loading, no,       no,        no,         no,        no,         no,       no,          no,          no,        S::Error,    S::Empty}},
    // Values outside the enumeration can arrive as plain integers.
    {static_cast<S>(7),  {no, no, no, no, no, no, no, no, no, no, S::Error, S::Empty}},
    {static_cast<S>(-1), {no, no, no, no, no, no, no, no, no, no, S::Error, S::Empty}},
};
// clang-format on

void PrintTo(const Row &row, std::ostream *os)
{
    *os << "state " << static_cast<int>(row.state);
}

class TransitionTableTest : public testing::TestWithParam<Row>
{
};

TEST_P(TransitionTableTest, EveryTriggerLeadsWhereTheTableSays)
{
    const Row &row = GetParam();
    for (int t = 0; t < kTriggerCount; ++t) {
        const auto trigger = static_cast<SourceTrigger>(t);
        SCOPED_TRACE(testing::Message() << "trigger " << ctl::toString(trigger));
        EXPECT_EQ(nextState(row.state, trigger), row.next[t]);
    }
}

// The machine must agree with the rule cell for cell, including storing the
// new state only when the trigger is accepted.
TEST_P(TransitionTableTest, MachineAppliesTheSameTable)
{
    const Row &row = GetParam();
    for (int t = 0; t < kTriggerCount; ++t) {
        const auto trigger = static_cast<SourceTrigger>(t);
        SCOPED_TRACE(testing::Message() << "trigger " << ctl::toString(trigger));
        SourceStateMachine m;
        m.states["a"] = row.state;
        EXPECT_EQ(m.canApply("a", trigger), row.next[t].has_value());
        const auto change = m.apply("a", trigger);
        if (row.next[t]) {
            ASSERT_TRUE(change.has_value());
            EXPECT_EQ(change->first, row.state);
            EXPECT_EQ(change->second, *row.next[t]);
            EXPECT_EQ(m.state("a"), *row.next[t]);
        } else {
            EXPECT_FALSE(change.has_value());
            EXPECT_EQ(m.state("a"), row.state);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, TransitionTableTest, testing::ValuesIn(kTable),
                         [](const testing::TestParamInfo<Row> &info) {
                             const int v = static_cast<int>(info.param.state);
                             return v >= 0 && v <= 6 ? std::string(ctl::toString(info.param.state))
                                                     : "OutOfRange" + std::to_string(info.index);
                         });

TEST(SourceStateNames, NamesAndOutOfRangeValues)
{
    const char *states[] = {"Empty", "Loading", "Ready", "Playing", "Paused", "Stopping", "Error"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(ctl::toString(static_cast<S>(i)), states[i]);
    const char *triggers[] = {"Load",     "LoadOk",       "LoadFail",   "Play",
                              "Pause",    "Resume",       "Stop",       "StopFade",
                              "StopComplete", "EndReached", "ErrorOccurred", "Reset"};
    for (int i = 0; i < kTriggerCount; ++i)
        EXPECT_STREQ(ctl::toString(static_cast<T>(i)), triggers[i]);

    EXPECT_STREQ(ctl::toString(static_cast<S>(7)), "?");
    EXPECT_STREQ(ctl::toString(static_cast<S>(-1)), "?");
    EXPECT_STREQ(ctl::toString(static_cast<T>(12)), "?");
    EXPECT_STREQ(ctl::toString(static_cast<T>(-1)), "?");
}

// The paths the facade relies on, walked through one machine.
TEST(SourceStateMachine, LifeCycleOfOneSource)
{
    SourceStateMachine m;
    m.add("a");
    using Change = SourceStateMachine::Change;
    EXPECT_EQ(m.apply("a", T::Load), Change(S::Empty, S::Loading));
    EXPECT_EQ(m.apply("a", T::LoadOk), Change(S::Loading, S::Ready));
    EXPECT_EQ(m.apply("a", T::Play), Change(S::Ready, S::Playing));
    EXPECT_EQ(m.apply("a", T::StopFade), Change(S::Playing, S::Stopping));
    // Play during the fade goes straight back to Playing.
    EXPECT_EQ(m.apply("a", T::Play), Change(S::Stopping, S::Playing));
    EXPECT_EQ(m.apply("a", T::EndReached), Change(S::Playing, S::Ready));
    // After the end, only Play starts it again.
    EXPECT_FALSE(m.apply("a", T::Resume));
    EXPECT_EQ(m.state("a"), S::Ready);
    EXPECT_EQ(m.apply("a", T::Play), Change(S::Ready, S::Playing));
    EXPECT_EQ(m.apply("a", T::ErrorOccurred), Change(S::Playing, S::Error));
    // A second error is still accepted and reported, unchanged.
    EXPECT_EQ(m.apply("a", T::ErrorOccurred), Change(S::Error, S::Error));
    EXPECT_FALSE(m.apply("a", T::Play));
    EXPECT_EQ(m.apply("a", T::Load), Change(S::Error, S::Loading));
}

TEST(SourceStateMachine, UntrackedIdsAreEmptyAndRefuseEverything)
{
    SourceStateMachine m;
    EXPECT_FALSE(m.contains("x"));
    EXPECT_EQ(m.state("x"), S::Empty);
    EXPECT_FALSE(m.canApply("x", T::Load));
    EXPECT_FALSE(m.canApply("x", T::Reset));
    EXPECT_FALSE(m.apply("x", T::Load));
    EXPECT_FALSE(m.apply("x", T::Reset));
    // Refusing must not start tracking the id as a side effect.
    EXPECT_FALSE(m.contains("x"));
    EXPECT_TRUE(m.ids().empty());
}

TEST(SourceStateMachine, AddKeepsStateAndRemoveReturnsIt)
{
    SourceStateMachine m;
    m.add("a");
    m.add("b");
    ASSERT_TRUE(m.apply("a", T::Load));
    m.add("a");
    EXPECT_EQ(m.state("a"), S::Loading);

    std::vector<std::string> ids = m.ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

    EXPECT_EQ(m.remove("a"), S::Loading);
    EXPECT_FALSE(m.contains("a"));
    EXPECT_EQ(m.state("a"), S::Empty);
    EXPECT_EQ(m.remove("a"), std::nullopt);
    EXPECT_EQ(m.ids(), std::vector<std::string>{"b"});

    // A removed id comes back fresh, not with its old state.
    m.add("a");
    EXPECT_EQ(m.state("a"), S::Empty);
    EXPECT_FALSE(m.canApply("a", T::LoadOk));
}

} // namespace
