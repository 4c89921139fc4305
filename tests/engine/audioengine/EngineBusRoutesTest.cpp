#include "tests/engine/audioengine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using audioengine::EngineTestAccess;
using Spec = audioengine::Engine::BusRouteSpec;
using namespace enginetest;

namespace {

struct DeviceSpec
{
    std::string id;
    int channels;
    std::vector<std::pair<int, std::vector<std::string>>> pairs;
    std::int64_t leadNs = 0;
};

audioengine::EngineConfig configFor(std::vector<std::string> buses, const std::vector<DeviceSpec> &devices)
{
    audioengine::EngineConfig config = busesOnly(std::move(buses));
    for (const DeviceSpec &spec : devices) {
        audioengine::EngineDevice device;
        device.id = spec.id;
        device.channelCount = spec.channels;
        device.pairBuses = spec.pairs;
        device.leadNs = spec.leadNs;
        config.devices.push_back(device);
    }
    return config;
}

// (device, pair) of each route of a bus, in route order.
std::vector<std::pair<int, int>> routesOf(audioengine::Engine &engine, int bus)
{
    std::vector<std::pair<int, int>> result;
    for (const auto &route : EngineTestAccess::bus(engine, bus).routes)
        result.emplace_back(route.device, route.pair);
    return result;
}

const audioengine::Engine::TapBinding *bindingOn(audioengine::Engine &engine, std::uint32_t handle, int device)
{
    for (const auto &binding : EngineTestAccess::slot(engine, handle)->bindings) {
        if (binding.device == device && !binding.retired)
            return &binding;
    }
    return nullptr;
}

void playAtFullLevel(audioengine::SourceTap &tap)
{
    tap.gain = 1.0f;
    tap.previousGain = 1.0f;
    tap.preRamp = audioengine::Ramp{1.0f, 1.0f};
    tap.active = true;
}

TEST(EngineBusRoutesTest, AnEmptyRouteListSendsTheBusToTheSilentDeviceWithItsLead)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main"}, {{"jack:a", 2, {{0, {"main"}}}, 7'000'000}})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    playAtFullLevel(*bindingOn(engine, handle, 0)->tap);

    EXPECT_TRUE(engine.setBusRoutes("main", {}));

    const int silent = EngineTestAccess::silentIndex(engine);
    const auto &routes = EngineTestAccess::bus(engine, 0).routes;
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].device, silent);
    EXPECT_EQ(routes[0].slot, 0);
    EXPECT_EQ(routes[0].leadNs, 7'000'000);
    EXPECT_TRUE(EngineTestAccess::silentInUse(engine));
    EXPECT_TRUE(EngineTestAccess::node(engine, 0).buses.empty());

    // The playing source went along and fades in there over 50 ms.
    const auto &bindings = EngineTestAccess::slot(engine, handle)->bindings;
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].device, silent);
    ASSERT_TRUE(bindings[0].tap);
    EXPECT_TRUE(bindings[0].tap->active.load());
    // Its gain started at 0; the silent device's pacer may already have
    // mixed a block of the fade.
    EXPECT_LT(bindings[0].tap->gain.load(), 1.0f);
    EXPECT_EQ(bindings[0].tap->preRamp.load(), (audioengine::Ramp{1.0f, 1.0f / 2400.0f}));
}

TEST(EngineBusRoutesTest, PairMovesChangeChannelsWithoutReopeningTheDevice)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a", 8)};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main"}, {{"jack:a", 8, {{0, {"main"}}, {1, {"main"}}, {2, {"main"}}}}})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    const audioengine::SourceTap *tapOnPair0 = EngineTestAccess::slot(engine, handle)->bindings.at(0).tap;
    ASSERT_TRUE(tapOnPair0);
    ASSERT_EQ(harness.captureCount(), 1u);

    // Have 0, 1, 2; want 2, 3: 2 stays, 0 moves to 3, 1 goes.
    EXPECT_TRUE(engine.setBusRoutes("main", {{"jack:a", 2}, {"jack:a", 3}}));
    EXPECT_EQ(routesOf(engine, 0), (std::vector<std::pair<int, int>>{{0, 3}, {0, 2}}));
    EXPECT_EQ(harness.captureCount(), 1u) << "no new backend: the device was not reopened";
    EXPECT_EQ(harness.capture(0)->recording()->opens(), 1);

    const auto &node = EngineTestAccess::node(engine, 0);
    const auto &routes = EngineTestAccess::bus(engine, 0).routes;
    EXPECT_EQ(node.mixer->matrix().assignment(routes[0].slot), (audioengine::ChannelPair{6, 7}));
    EXPECT_EQ(node.mixer->matrix().assignment(1), (audioengine::ChannelPair{-1, -1})) << "pair 1's slot is released";

    // The source's tap changed pair with its route; it is the same tap.
    std::vector<int> pairs;
    for (const auto &binding : EngineTestAccess::slot(engine, handle)->bindings)
        pairs.push_back(binding.pair);
    EXPECT_EQ(pairs, (std::vector<int>{2, 3}));
    const auto *moved = EngineTestAccess::slot(engine, handle)->bindings.at(1).tap;
    EXPECT_EQ(moved, tapOnPair0);
}

TEST(EngineBusRoutesTest, OnlyTheDeviceThatGainsTheBusIsReopened)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a"), jackDevice("b"), jackDevice("c", 4)};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(
        configFor({"main"}, {{"jack:a", 2, {{0, {"main"}}}}, {"jack:b", 2, {{0, {"main"}}}}, {"jack:c", 4, {}}})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    const audioengine::SourceTap *tapOnB = bindingOn(engine, handle, 1)->tap;
    ASSERT_TRUE(tapOnB);
    ASSERT_EQ(harness.captureCount(), 2u);

    EXPECT_TRUE(engine.setBusRoutes("main", {{"jack:b", 0}, {"jack:c", 1}}));

    EXPECT_EQ(routesOf(engine, 0), (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}}));
    EXPECT_EQ(harness.captureCount(), 3u) << "only C got a backend";
    EXPECT_EQ(harness.capture(1)->recording()->opens(), 1);
    EXPECT_TRUE(EngineTestAccess::node(engine, 2).open);
    EXPECT_TRUE(EngineTestAccess::node(engine, 0).buses.empty());
    EXPECT_EQ(EngineTestAccess::node(engine, 0).mixer->matrix().assignment(0), (audioengine::ChannelPair{-1, -1}));

    // The tap on B plays on undisturbed; the source has one on C now.
    EXPECT_EQ(bindingOn(engine, handle, 1)->tap, tapOnB);
    const auto *onC = bindingOn(engine, handle, 2);
    ASSERT_TRUE(onC);
    EXPECT_EQ(onC->pair, 1);
    EXPECT_TRUE(onC->tap);
    EXPECT_FALSE(bindingOn(engine, handle, 0));
}

struct RefusedCase
{
    const char *name;
    std::vector<Spec> routes;
    bool accepted;
};

class EngineRouteValidationTest : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(EngineRouteValidationTest, ARefusedRequestChangesNothing)
{
    const RefusedCase &c = GetParam();
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("stereo"), jackDevice("mono", 1), jackDevice("spare")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main", "aux"}, {{"jack:stereo", 2, {{0, {"main"}}}},
                                                         {"jack:mono", 1, {{0, {"aux"}}}}})));
    const auto before = routesOf(engine, 0);
    const int claimed = EngineTestAccess::configuredDeviceCount(engine);

    EXPECT_EQ(engine.setBusRoutes("main", c.routes), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(routesOf(engine, 0), before);
        EXPECT_EQ(EngineTestAccess::configuredDeviceCount(engine), claimed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, EngineRouteValidationTest,
    ::testing::Values(RefusedCase{"PairZeroOnAMonoDevice", {{"jack:mono", 0}}, true},
                      RefusedCase{"PairOneOnAStereoDevice", {{"jack:stereo", 1}}, false},
                      RefusedCase{"ANegativePair", {{"jack:stereo", 0}, {"jack:stereo", -1}}, false},
                      RefusedCase{"AnUnknownDevice", {{"jack:stereo", 0}, {"jack:nowhere", 0}}, false},
                      RefusedCase{"ASpareDeviceThenABadPair", {{"jack:spare", 0}, {"jack:stereo", 1}}, false},
                      RefusedCase{"ASpareDevice", {{"jack:spare", 1}}, true}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(EngineBusRoutesTest, AnUnknownBusOrAStoppedEngineIsRefused)
{
    EngineHarness harness(EngineHarness::Setup{});
    audioengine::Engine &engine = *harness.engine;
    EXPECT_FALSE(engine.setBusRoutes("main", {}));
    EXPECT_EQ(engine.addBus("extra"), -1);
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    EXPECT_FALSE(engine.setBusRoutes("nothere", {}));
    EXPECT_FALSE(engine.setBusRoutes("", {}));
    EXPECT_EQ(engine.removeBus("nothere"), -1);
}

// Every refused request that named a new device used to keep the spare node
// it claimed, so sixteen of them left none for a good one.
TEST(EngineBusRoutesTest, RefusedRequestsDoNotUseUpTheSpareNodes)
{
    constexpr int kSpares = 16;
    EngineHarness::Setup setup;
    setup.spareDeviceNodes = kSpares;
    for (int i = 0; i <= kSpares; ++i)
        setup.devices.push_back(jackDevice("s" + std::to_string(i)));
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    ASSERT_EQ(EngineTestAccess::configuredDeviceCount(engine), 0);

    for (int i = 0; i < kSpares; ++i) {
        const std::string id = "jack:s" + std::to_string(i);
        const std::vector<Spec> refused = i % 2 == 0 ? std::vector<Spec>{{id, 0}, {id, -1}}
                                                      : std::vector<Spec>{{id, 0}, {"jack:nowhere", 0}};
        EXPECT_FALSE(engine.setBusRoutes("main", refused)) << id;
        EXPECT_EQ(EngineTestAccess::configuredDeviceCount(engine), 0) << id;
    }

    EXPECT_TRUE(engine.setBusRoutes("main", {{"jack:s16", 0}}));
    EXPECT_EQ(EngineTestAccess::configuredDeviceCount(engine), 1);
    EXPECT_EQ(routesOf(engine, 0), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(EngineTestAccess::node(engine, 0).id, "jack:s16");
    EXPECT_TRUE(EngineTestAccess::node(engine, 0).open);
}

TEST(EngineBusRoutesTest, AChannelMapMovesTheRoutesOfEachMentionInOrder)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a", 6)};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main", "aux"}, {{"jack:a", 6, {{0, {"main", "aux"}}, {1, {"main"}}}}})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    ASSERT_EQ(harness.captureCount(), 1u);

    // "main" twice: its first route goes to pair 2, its second to pair 0.
    EXPECT_TRUE(engine.setDeviceChannelMap("jack:a", {{2, {"main"}}, {0, {"main"}}, {1, {"aux"}}}));
    EXPECT_EQ(routesOf(engine, 0), (std::vector<std::pair<int, int>>{{0, 2}, {0, 0}}));
    EXPECT_EQ(routesOf(engine, 1), (std::vector<std::pair<int, int>>{{0, 1}}));
    const auto &matrix = EngineTestAccess::node(engine, 0).mixer->matrix();
    EXPECT_EQ(matrix.assignment(0), (audioengine::ChannelPair{4, 5}));
    EXPECT_EQ(matrix.assignment(1), (audioengine::ChannelPair{2, 3}));
    EXPECT_EQ(matrix.assignment(2), (audioengine::ChannelPair{0, 1}));
    EXPECT_EQ(harness.captureCount(), 1u);

    std::vector<int> pairs;
    for (const auto &binding : EngineTestAccess::slot(engine, handle)->bindings)
        pairs.push_back(binding.pair);
    EXPECT_EQ(pairs, (std::vector<int>{2, 0}));

    EXPECT_TRUE(engine.setDeviceChannelMap("jack:a", {})) << "an empty map changes nothing and succeeds";
    EXPECT_FALSE(engine.setDeviceChannelMap("jack:nowhere", {}));
}

// A map that fails part way leaves every route and channel as it was.
TEST(EngineBusRoutesTest, AChannelMapIsAllOrNothing)
{
    // Nine buses on all four pairs: 36 mixer inputs, more than a channel
    // matrix can place, so the fourth route of "i" cannot be assigned.
    std::vector<std::string> buses = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a", 8)};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor(buses, {{"jack:a", 8, {{0, buses}, {1, buses}, {2, buses}, {3, buses}}}})));
    const auto &matrix = EngineTestAccess::node(engine, 0).mixer->matrix();
    ASSERT_EQ(EngineTestAccess::bus(engine, 8).routes.at(3).slot, 35);

    struct Case
    {
        const char *name;
        audioengine::Engine::ChannelMap map;
    };
    const Case cases[] = {
        {"unknown bus", {{3, {"a"}}, {1, {"nothere"}}}},
        {"pair beyond the channels", {{3, {"a"}}, {4, {"b"}}}},
        {"more mentions than routes", {{3, {"a"}}, {1, {"b", "b", "b", "b", "b"}}}},
        {"a slot the matrix cannot place", {{3, {"a"}}, {0, {"i", "i", "i", "i"}}}},
    };
    for (const Case &c : cases) {
        const auto routesBefore = routesOf(engine, 0);
        const auto iBefore = routesOf(engine, 8);
        EXPECT_FALSE(engine.setDeviceChannelMap("jack:a", c.map)) << c.name;
        EXPECT_EQ(routesOf(engine, 0), routesBefore) << c.name;
        EXPECT_EQ(routesOf(engine, 8), iBefore) << c.name;
        EXPECT_EQ(matrix.assignment(0), (audioengine::ChannelPair{0, 1})) << c.name;
        EXPECT_EQ(matrix.assignment(8), (audioengine::ChannelPair{0, 1})) << c.name;
        EXPECT_EQ(matrix.assignment(17), (audioengine::ChannelPair{2, 3})) << c.name;
    }
}

TEST(EngineBusRoutesTest, BusSlotsAreAddedRemovedAndReused)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a")};
    setup.spareBusNodes = 2;
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main"}, {{"jack:a", 2, {{0, {"main"}}}}})));
    engine.setBusMasterGain(0, 0.5f);
    flushControl(engine);

    // An existing id keeps its settings and routes.
    EXPECT_EQ(engine.addBus("main"), 0);
    EXPECT_FLOAT_EQ(EngineTestAccess::bus(engine, 0).masterGain, 0.5f);
    EXPECT_EQ(routesOf(engine, 0), (std::vector<std::pair<int, int>>{{0, 0}}));

    const int silent = EngineTestAccess::silentIndex(engine);
    EXPECT_EQ(engine.addBus("one"), 1);
    EXPECT_EQ(engine.addBus("two"), 2);
    EXPECT_EQ(engine.addBus("three"), -1) << "the table is full";
    EXPECT_EQ(engine.busCount(), 3);
    EXPECT_EQ(routesOf(engine, 1), (std::vector<std::pair<int, int>>{{silent, 0}}));
    EXPECT_EQ(engine.busIndexOf("two"), 2);

    ASSERT_TRUE(engine.setBusRoutes("one", {{"jack:a", 0}}));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 1);
    ASSERT_NE(handle, audioengine::kInvalidSource);
    EXPECT_EQ(engine.removeBus("one"), 1);
    EXPECT_EQ(engine.busIndexOf("one"), -1);
    EXPECT_TRUE(EngineTestAccess::bus(engine, 1).routes.empty());
    EXPECT_TRUE(EngineTestAccess::slot(engine, handle)->bindings.empty()) << "its taps are gone";
    EXPECT_EQ(EngineTestAccess::node(engine, 0).buses, (std::vector<int>{0}));
    EXPECT_EQ(engine.busCount(), 3);

    EXPECT_EQ(engine.addBus("four"), 1) << "the freed slot is reused";
    EXPECT_FLOAT_EQ(EngineTestAccess::bus(engine, 1).masterGain, 1.0f);
    EXPECT_EQ(routesOf(engine, 1), (std::vector<std::pair<int, int>>{{silent, 0}}));
}

} // namespace

// The facade asks about devices while the control thread claims and names
// spare nodes; the answers come from the ids the control thread published.
TEST(EngineBusRoutesTest, DeviceQueriesFromAnotherThreadSeeAClaimedSpareNode)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("late")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    EXPECT_EQ(engine.configuredDeviceIndexFor("jack:late"), -1);

    std::atomic<bool> done{false};
    std::thread asker([&] {
        while (!done.load()) {
            (void)engine.configuredDeviceIndexFor("jack:late");
            (void)engine.deviceStats("jack:late");
            (void)engine.clockReferenceDeviceId();
        }
    });
    EXPECT_TRUE(engine.setBusRoutes("main", {{"jack:late", 0}}));
    flushControl(engine);
    done = true;
    asker.join();

    EXPECT_EQ(engine.configuredDeviceIndexFor("jack:late"), 0);
    EXPECT_EQ(engine.clockReferenceDeviceId(), "jack:late");
    EXPECT_TRUE(engine.clockReferenceDeviceIs("jack:late"));
}
