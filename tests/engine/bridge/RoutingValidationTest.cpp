#include "engine/bridge/RoutingValidation.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace {

using engine::BusConfig;
using engine::OutputDeviceConfig;
using engine::RoutingConfig;

QList<BusConfig> buses(std::initializer_list<const char *> ids)
{
    QList<BusConfig> out;
    for (const char *id : ids)
        out.append(BusConfig{QString::fromUtf8(id)});
    return out;
}

OutputDeviceConfig device(const QString &id, int channels,
                          QMap<std::int32_t, QList<QString>> pairs = {},
                          const QString &fallback = {})
{
    OutputDeviceConfig d;
    d.id = id;
    d.channelCount = channels;
    d.pairBuses = std::move(pairs);
    d.fallbackDeviceId = fallback;
    return d;
}

struct ValidationCase
{
    std::string name;
    RoutingConfig config;
    QList<QString> messages;
};

void PrintTo(const ValidationCase &c, std::ostream *os)
{
    *os << c.name;
}

class ValidationTableTest : public testing::TestWithParam<ValidationCase>
{
};

TEST_P(ValidationTableTest, ReportsEveryProblemInOrder)
{
    const ValidationCase &c = GetParam();
    const engine::ValidationResult result = engine::validate(c.config);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(result.ok, c.messages.isEmpty());
}

const ValidationCase kValidationCases[] = {
    {"ValidTwoDevicesWithFallback",
     {buses({"main", "foh"}),
      {device("alsa:hw0", 4, {{0, {"main"}}, {1, {"foh"}}}, "pulse:default"),
       device("pulse:default", 2, {{0, {"main", "foh"}}})}},
     {}},
    {"NothingAtAll", {}, {"at least one bus is required"}},
    {"NoBusesButADevice",
     {{}, {device("d", 2, {{0, {"x"}}})}},
     {"at least one bus is required", "device d pair 0: references unknown bus 'x'"}},
    {"EmptyAndRepeatedBusIds",
     {buses({"a", "", "a", "a"}), {}},
     {"bus id must not be empty", "duplicate bus id: a", "duplicate bus id: a"}},
    {"RepeatedDeviceIdsButNotEmptyOnes",
     {buses({"a"}), {device("d", 2), device("", 2), device("d", 2), device("", 2), device("d", 2)}},
     {"duplicate device id: d", "duplicate device id: d"}},
    {"OddChannelCountAllowsPairZeroOnly",
     {buses({"a", "b"}), {device("d", 3, {{0, {"a"}}, {1, {"b"}}})}},
     {"device d: channelCount must be even and >= 2 (got 3)",
      "device d: channel pair 1 out of range [0, 1)"}},
    {"ZeroChannelsAllowNoPair",
     {buses({"a"}), {device("d", 0, {{0, {"a"}}, {1, {"a"}}})}},
     {"device d: channelCount must be even and >= 2 (got 0)",
      "device d: channel pair 0 out of range [0, 0)",
      "device d: channel pair 1 out of range [0, 0)"}},
    {"NegativeChannelCount",
     {buses({"a"}), {device("d", -4, {{0, {"a"}}})}},
     {"device d: channelCount must be even and >= 2 (got -4)",
      "device d: channel pair 0 out of range [0, -2)"}},
    {"OutOfRangePairsInAscendingOrderAndTheirBusesUnexamined",
     {buses({"a"}), {device("d", 2, {{5, {"nope", "nope"}}, {-1, {"nope"}}, {0, {"a"}}})}},
     {"device d: channel pair -1 out of range [0, 1)",
      "device d: channel pair 5 out of range [0, 1)"}},
    {"UnknownBusListedTwiceOnOnePair",
     {buses({"a"}), {device("d", 2, {{0, {"x", "x"}}})}},
     {"device d pair 0: references unknown bus 'x'",
      "device d pair 0: references unknown bus 'x'",
      "device d: bus 'x' assigned more than once"}},
    {"KnownBusOnTwoPairsOfOneDevice",
     {buses({"a", "b"}), {device("d", 6, {{0, {"a"}}, {1, {"b"}}, {2, {"a", "b"}}})}},
     {"device d: bus 'a' assigned more than once", "device d: bus 'b' assigned more than once"}},
    {"SameBusOnceOnEachOfSeveralDevices",
     {buses({"a"}), {device("d1", 2, {{0, {"a"}}}), device("d2", 2, {{0, {"a"}}})}},
     {}},
    {"EmptyBusIdOnAPairIsUnknownEvenWithAnEmptyBus",
     {buses({"a", ""}), {device("d", 2, {{0, {""}}})}},
     {"bus id must not be empty", "device d pair 0: references unknown bus ''"}},
    {"FallbackToUndefinedReportedFromEachStart",
     {buses({"a"}), {device("A", 2, {}, "B"), device("B", 2, {}, "C")}},
     {"device 'A' falls back to undefined device 'C'",
      "device 'B' falls back to undefined device 'C'"}},
    {"MutualFallbackIsACycleFromBothStarts",
     {buses({"a"}), {device("A", 2, {}, "B"), device("B", 2, {}, "A")}},
     {"fallback chain starting at 'A' reaches a cycle at 'A'",
      "fallback chain starting at 'B' reaches a cycle at 'B'"}},
    {"FallbackToItself",
     {buses({"a"}), {device("A", 2, {}, "A")}},
     {"fallback chain starting at 'A' reaches a cycle at 'A'"}},
    {"ChainIntoACycleNamesWhereItIsMetAgain",
     {buses({"a"}), {device("A", 2, {}, "B"), device("B", 2, {}, "C"), device("C", 2, {}, "B")}},
     {"fallback chain starting at 'A' reaches a cycle at 'B'",
      "fallback chain starting at 'B' reaches a cycle at 'B'",
      "fallback chain starting at 'C' reaches a cycle at 'C'"}},
    {"FallbackFollowsTheFirstOfRepeatedIds",
     {buses({"a"}), {device("A", 2, {}, "B"), device("B", 2, {}, ""), device("B", 2, {}, "Z")}},
     {"duplicate device id: B", "device 'B' falls back to undefined device 'Z'"}},
    {"ChecksRunInOrderAndNeverStopEarly",
     {buses({"", "a"}),
      {device("d", 3, {{0, {"a", "q"}}, {2, {"a"}}}, "gone"), device("d", 2, {{0, {"a"}}})}},
     {"bus id must not be empty",
      "device d: channelCount must be even and >= 2 (got 3)",
      "device d pair 0: references unknown bus 'q'",
      "device d: channel pair 2 out of range [0, 1)",
      "duplicate device id: d",
      "device 'd' falls back to undefined device 'gone'"}},
    // Ids are the operator's text: a placeholder inside one must come out
    // literally, not be filled by the next argument.
    {"PlaceholdersInsideIdsStayLiteral",
     {buses({"%1"}),
      {device("d%2%3", 3, {{0, {"%3", "%1", "%1"}}, {1, {}}}, "f%1%2"), device("%1", 2, {}, "%1")}},
     {"device d%2%3: channelCount must be even and >= 2 (got 3)",
      "device d%2%3 pair 0: references unknown bus '%3'",
      "device d%2%3: bus '%1' assigned more than once",
      "device d%2%3: channel pair 1 out of range [0, 1)",
      "device 'd%2%3' falls back to undefined device 'f%1%2'",
      "fallback chain starting at '%1' reaches a cycle at '%1'"}},
};

INSTANTIATE_TEST_SUITE_P(Routing, ValidationTableTest, testing::ValuesIn(kValidationCases),
                         [](const testing::TestParamInfo<ValidationCase> &info) {
                             return info.param.name;
                         });

} // namespace
