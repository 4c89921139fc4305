#include "engine/devices/EventThread.h"
#include "engine/devices/Registry.h"
#include "tests/engine/devices/support/FakeAudioProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using devices::AudioApi;
using devices::AudioDevice;
using devices::Registry;
using testsupport::FakeAudioProvider;
using testsupport::makeAudioDevice;

constexpr auto kGenerous = std::chrono::seconds(30);

std::vector<std::string> idsOf(const std::vector<AudioDevice> &list)
{
    std::vector<std::string> ids;
    for (const AudioDevice &device : list)
        ids.push_back(device.id);
    return ids;
}

// A provider whose listings the test lets finish one by one, in any order.
// Listing n returns lists[n] (or throws when it is marked so); listing 0 is
// the registry's own in its constructor and finishes at once.
class GatedProvider final : public devices::Provider<AudioDevice> {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        std::map<int, bool> released{{0, true}};
        std::map<int, std::vector<AudioDevice>> lists;
        std::map<int, bool> throws;
    };

    explicit GatedProvider(std::shared_ptr<Gate> gate)
        : m_gate(std::move(gate))
    {
    }

    std::vector<AudioDevice> enumerate() const override
    {
        std::unique_lock lock(m_gate->mutex);
        const int call = m_gate->entered++;
        m_gate->changed.notify_all();
        m_gate->changed.wait(lock, [&] { return m_gate->released[call]; });
        if (m_gate->throws[call])
            throw std::runtime_error("listing failed");
        return m_gate->lists[call];
    }

    void setChangeHandler(std::function<void()>) override {}

private:
    std::shared_ptr<Gate> m_gate;
};

bool waitEntered(GatedProvider::Gate &gate, int count)
{
    std::unique_lock lock(gate.mutex);
    return gate.changed.wait_for(lock, kGenerous, [&] { return gate.entered >= count; });
}

void release(GatedProvider::Gate &gate, int call)
{
    std::lock_guard lock(gate.mutex);
    gate.released[call] = true;
    gate.changed.notify_all();
}

TEST(Registry, NewerListingWinsWhicheverFinishesLast)
{
    auto gate = std::make_shared<GatedProvider::Gate>();
    gate->lists[0] = {makeAudioDevice(AudioApi::Jack, "initial")};
    gate->lists[1] = {makeAudioDevice(AudioApi::Jack, "older")};
    gate->lists[2] = {makeAudioDevice(AudioApi::Jack, "newer")};
    gate->lists[3] = {makeAudioDevice(AudioApi::Jack, "latest")};
    gate->released[3] = true;
    Registry<AudioDevice> registry(std::make_unique<GatedProvider>(gate));
    ASSERT_EQ(idsOf(registry.devices()), std::vector<std::string>{"jack:initial"});

    std::thread older([&] { registry.refresh(); });
    ASSERT_TRUE(waitEntered(*gate, 2));
    std::thread newer([&] { registry.refresh(); });
    ASSERT_TRUE(waitEntered(*gate, 3));

    release(*gate, 2);
    newer.join();
    EXPECT_EQ(idsOf(registry.devices()), std::vector<std::string>{"jack:newer"});
    release(*gate, 1);
    older.join();
    EXPECT_EQ(idsOf(registry.devices()), std::vector<std::string>{"jack:newer"})
        << "an older listing replaced a newer one";

    registry.refresh();
    EXPECT_EQ(idsOf(registry.devices()), std::vector<std::string>{"jack:latest"});
}

TEST(Registry, FailedListingKeepsTheListAndUsesUpItsTicket)
{
    auto gate = std::make_shared<GatedProvider::Gate>();
    gate->lists[0] = {makeAudioDevice(AudioApi::Alsa, "default")};
    gate->released[1] = true;
    gate->throws[1] = true;
    gate->released[2] = true;
    gate->lists[2] = {};
    Registry<AudioDevice> registry(std::make_unique<GatedProvider>(gate));

    EXPECT_THROW(registry.refresh(), std::runtime_error);
    EXPECT_EQ(idsOf(registry.devices()), std::vector<std::string>{"alsa:default"});
    // An empty list is a list like any other.
    registry.refresh();
    EXPECT_TRUE(registry.devices().empty());
}

class RegistryWithFake : public ::testing::Test {
protected:
    RegistryWithFake()
    {
        auto provider = std::make_unique<FakeAudioProvider>(std::vector<AudioDevice>{
            makeAudioDevice(AudioApi::Alsa, "hw:PCH,0", "Built-in", 2, 44100),
            makeAudioDevice(AudioApi::Jack, "system", {}, 2, 48000),
        });
        fake = provider.get();
        registry = std::make_unique<Registry<AudioDevice>>(std::move(provider));
    }

    // Subscribes, recording what the subscriber sees of the registry when
    // it is called.
    void subscribe()
    {
        registry->setChangedHandler([this] { seen.push_back(registry->devices()); });
    }

    FakeAudioProvider *fake = nullptr;
    std::unique_ptr<Registry<AudioDevice>> registry;
    std::vector<std::vector<AudioDevice>> seen;
};

TEST_F(RegistryWithFake, FullAfterConstructionAndWatching)
{
    EXPECT_EQ(idsOf(registry->devices()), (std::vector<std::string>{"alsa:hw:PCH,0", "jack:system"}));
    EXPECT_EQ(fake->enumerateCalls(), 1);
    EXPECT_TRUE(fake->hasChangeHandler());
}

struct ScriptCase {
    const char *name;
    std::function<void(FakeAudioProvider &)> change;
    std::vector<AudioDevice> expected;
};

TEST_F(RegistryWithFake, PlatformChangesRefreshThenNotifyOnce)
{
    const AudioDevice builtIn = makeAudioDevice(AudioApi::Alsa, "hw:PCH,0", "Built-in", 2, 44100);
    const AudioDevice usb = makeAudioDevice(AudioApi::Alsa, "hw:USB,0", "USB", 8, 96000);
    AudioDevice renamed = builtIn;
    renamed.name = "Speakers";
    AudioDevice resampled = renamed;
    resampled.sampleRate = 48000;
    const ScriptCase steps[] = {
        {"appear", [&](FakeAudioProvider &f) { f.addDevice(usb); },
         {builtIn, makeAudioDevice(AudioApi::Jack, "system"), usb}},
        {"vanish", [](FakeAudioProvider &f) { f.removeDevice("jack:system"); }, {builtIn, usb}},
        {"rename", [](FakeAudioProvider &f) { f.renameDevice("alsa:hw:PCH,0", "Speakers"); }, {renamed, usb}},
        {"rate", [](FakeAudioProvider &f) { f.setSampleRate("alsa:hw:PCH,0", 48000); }, {resampled, usb}},
        {"all gone", [](FakeAudioProvider &f) { f.setDevices({}); }, {}},
    };
    subscribe();
    for (const ScriptCase &step : steps) {
        SCOPED_TRACE(step.name);
        seen.clear();
        step.change(*fake);
        ASSERT_EQ(seen.size(), 1u) << "one notification per change";
        // The subscriber already sees the new list.
        EXPECT_EQ(seen[0], step.expected);
        EXPECT_EQ(registry->devices(), step.expected);
    }
}

TEST_F(RegistryWithFake, OnlyPlatformChangesNotifyAndAnEmptyHandlerStopsOnlyTheNotifying)
{
    // No subscriber yet: the list still follows the platform.
    fake->removeDevice("jack:system");
    EXPECT_EQ(idsOf(registry->devices()), std::vector<std::string>{"alsa:hw:PCH,0"});

    subscribe();
    fake->setAutoNotify(false);
    fake->addDevice(makeAudioDevice(AudioApi::Pulse, "Monitor"));
    registry->refresh();
    EXPECT_EQ(idsOf(registry->devices()), (std::vector<std::string>{"alsa:hw:PCH,0", "pulse:Monitor"}));
    EXPECT_TRUE(seen.empty()) << "a direct refresh notified the subscriber";

    registry->setChangedHandler({});
    fake->setAutoNotify(true);
    fake->removeDevice("alsa:hw:PCH,0");
    EXPECT_EQ(idsOf(registry->devices()), std::vector<std::string>{"pulse:Monitor"});
    EXPECT_TRUE(seen.empty());
}

TEST_F(RegistryWithFake, ResolveIsExactAndIgnoresEmptyIds)
{
    AudioDevice unnamed;
    unnamed.id = "";
    unnamed.name = "no id";
    AudioDevice duplicate = makeAudioDevice(AudioApi::Jack, "system", "second", 4, 44100);
    fake->setAutoNotify(false);
    fake->setDevices({unnamed, makeAudioDevice(AudioApi::Jack, "system", "first"), duplicate});
    registry->refresh();

    EXPECT_FALSE(registry->resolve("").has_value());
    const auto found = registry->resolve("jack:system");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "first");
    EXPECT_FALSE(registry->resolve("JACK:system").has_value());
    EXPECT_FALSE(registry->resolve("jack:system ").has_value());
    EXPECT_FALSE(registry->resolve("jack").has_value());
}

TEST_F(RegistryWithFake, ChangesDeliveredOnTheEventThreadNotifyThere)
{
    devices::EventThread thread;
    fake->deliverOn(&thread);
    auto notifiedOnThread = std::make_shared<std::promise<bool>>();
    auto notified = notifiedOnThread->get_future();
    registry->setChangedHandler([&thread, notifiedOnThread] { notifiedOnThread->set_value(thread.isCurrentThread()); });
    fake->removeDevice("jack:system");
    ASSERT_EQ(notified.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(notified.get());
    EXPECT_EQ(idsOf(registry->devices()), std::vector<std::string>{"alsa:hw:PCH,0"});
    // The thread may still be finishing the job; let it before `fake` goes.
    thread.run([] {});
    registry.reset();
}

// A provider that, like a platform notification already on its way, keeps
// calling the handler it was once given even after it was told to drop it.
class LateCallingProvider final : public devices::Provider<AudioDevice> {
public:
    struct Calls {
        std::function<void()> kept;
        std::atomic<int> enumerations{0};
    };

    explicit LateCallingProvider(std::shared_ptr<Calls> calls)
        : m_calls(std::move(calls))
    {
    }
    std::vector<AudioDevice> enumerate() const override
    {
        ++m_calls->enumerations;
        return {makeAudioDevice(AudioApi::Jack, "system")};
    }
    void setChangeHandler(std::function<void()> handler) override
    {
        if (handler)
            m_calls->kept = std::move(handler);
    }

private:
    std::shared_ptr<Calls> m_calls;
};

TEST(RegistryGuard, ChangeAfterDestructionDoesNothing)
{
    auto calls = std::make_shared<LateCallingProvider::Calls>();
    int notified = 0;
    {
        Registry<AudioDevice> registry(std::make_unique<LateCallingProvider>(calls));
        registry.setChangedHandler([&] { ++notified; });
        calls->kept();
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(calls->enumerations, 2);
    }
    ASSERT_TRUE(calls->kept);
    calls->kept();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(calls->enumerations, 2) << "a late change reached the destroyed registry";
}

TEST(RegistryGuard, DestructionWaitsForTheChangeBeingHandled)
{
    auto calls = std::make_shared<LateCallingProvider::Calls>();
    auto registry = std::make_unique<Registry<AudioDevice>>(std::make_unique<LateCallingProvider>(calls));
    std::promise<void> inHandler;
    std::promise<void> mayLeave;
    std::shared_future<void> leave = mayLeave.get_future().share();
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto note = [&](const char *what) {
        std::lock_guard lock(orderMutex);
        order.push_back(what);
    };
    registry->setChangedHandler([&] {
        inHandler.set_value();
        leave.wait();
        note("handler done");
    });

    std::thread platform([&] { calls->kept(); });
    inHandler.get_future().wait();
    std::promise<void> destroying;
    std::thread owner([&] {
        destroying.set_value();
        registry.reset();
        note("destroyed");
    });
    destroying.get_future().wait();
    mayLeave.set_value();
    platform.join();
    owner.join();
    EXPECT_EQ(order, (std::vector<std::string>{"handler done", "destroyed"}));
}

} // namespace
