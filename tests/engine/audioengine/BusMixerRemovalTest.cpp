#include "engine/audioengine/BusMixer.h"

#include "engine/audioengine/SourceTap.h"
#include "engine/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using audioengine::BusMixer;
using audioengine::SourceTap;

constexpr int kRate = 48000;

void fill(rt::SpscRing &ring, std::uint64_t frames, float value)
{
    std::vector<float> plane(frames, value);
    std::vector<const float *> pointers(static_cast<std::size_t>(ring.channels), plane.data());
    ring.write(pointers.data(), frames);
}

// A device callback that keeps mixing until told to stop.
class CallbackThread
{
public:
    CallbackThread(BusMixer &mixer, int frames)
        : m_thread([this, &mixer, frames] {
            std::vector<float> out(static_cast<std::size_t>(frames * mixer.channels()));
            std::int64_t nowNs = 0;
            while (!m_stop.load(std::memory_order_acquire)) {
                mixer.process(out.data(), frames, nowNs);
                nowNs += static_cast<std::int64_t>(frames) * 1'000'000'000 / kRate;
                m_blocks.fetch_add(1, std::memory_order_release);
            }
        })
    {
    }

    ~CallbackThread() { stop(); }

    void stop()
    {
        m_stop.store(true, std::memory_order_release);
        if (m_thread.joinable())
            m_thread.join();
    }

    std::uint64_t blocks() const { return m_blocks.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_blocks{0};
    std::thread m_thread;
};

// A long block (many buses through the equaliser) is still running when the
// tap it already mixed is removed; removal must not return before it ends.
TEST(BusMixerRemovalTest, RemovingATapWaitsForTheCallbackInFlight)
{
    constexpr int kFrames = 1 << 15;
    BusMixer mixer(32, 2, kRate, kFrames);
    for (int bus = 0; bus < 32; ++bus)
        mixer.setEqBandGain(bus, 5, 6.0);
    SourceTap *tap = mixer.addTap(0, kFrames);
    fill(tap->ring, kFrames, 0.25f);
    tap->active.store(true, std::memory_order_release);

    std::atomic<bool> finished{false};
    std::thread callback([&] {
        std::vector<float> out(2 * kFrames);
        mixer.process(out.data(), kFrames, 0);
        finished.store(true, std::memory_order_release);
    });
    // Taps are mixed before the buses, so from here the block has the whole
    // equaliser pass still to run.
    while (tap->framesConsumed.load(std::memory_order_relaxed) == 0)
        std::this_thread::yield();
    mixer.removeTap(tap);
    EXPECT_TRUE(finished.load(std::memory_order_acquire));
    EXPECT_EQ(mixer.tapCount(), 0u);
    callback.join();
}

// Taps come and go on the control thread while a callback mixes without a
// pause and live producers keep writing. Under the sanitizers a tap freed
// while a callback still reads it shows up as a use after free or a race.
TEST(BusMixerRemovalTest, TapsComeAndGoWhileTheCallbackRuns)
{
    constexpr int kBuses = 4;
    constexpr int kLiveRings = 4;
    constexpr int kRounds = 1500;
    BusMixer mixer(kBuses, 2, kRate, 4096);

    // Live sources: each ring has one producer thread and, at any time, at
    // most one tap reading it.
    std::vector<std::unique_ptr<rt::SpscRing>> liveRings;
    for (int i = 0; i < kLiveRings; ++i)
        liveRings.push_back(std::make_unique<rt::SpscRing>(1 + i % 2, 1024));
    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    for (auto &ring : liveRings) {
        producers.emplace_back([&producing, r = ring.get()] {
            while (producing.load(std::memory_order_acquire)) {
                if (r->freeSpace() >= 64)
                    fill(*r, 64, 0.125f);
                else
                    std::this_thread::yield();
            }
        });
    }

    CallbackThread callback(mixer, 64);
    std::mt19937 random(7);
    std::vector<SourceTap *> live;
    std::vector<SourceTap *> liveTapOfRing(kLiveRings, nullptr);
    for (int round = 0; round < kRounds; ++round) {
        const int bus = static_cast<int>(random() % kBuses);
        SourceTap *tap = nullptr;
        const int ringIndex = static_cast<int>(random() % kLiveRings);
        if (round % 3 == 0 && !liveTapOfRing[ringIndex]) {
            tap = mixer.addExternalTap(bus, *liveRings[ringIndex]);
            liveTapOfRing[ringIndex] = tap;
        } else {
            tap = mixer.addTap(bus, 256);
            fill(tap->ring, 128, 0.5f);
        }
        ASSERT_NE(tap, nullptr);
        tap->preRamp.store({1.0f, 1.0f / 64.0f}, std::memory_order_relaxed);
        tap->stopWhenSilent.store(round % 5 == 0, std::memory_order_relaxed);
        tap->switchNs.store(SourceTap::kNoTime, std::memory_order_release);
        tap->active.store(true, std::memory_order_release);
        live.push_back(tap);

        // Settings reach the callback through their exchanges meanwhile.
        mixer.setEqBandGain(bus, round % 10, static_cast<double>(round % 7));
        mixer.setMasterGain(bus, static_cast<float>(round % 4) * 0.25f);
        if (round % 2)
            mixer.matrix().assignPair(bus, 0);
        else
            mixer.matrix().unassign(bus);
        mixer.matrix().publish();
        if (round % 16 == 0)
            mixer.takeBusLevels();

        if (live.size() > 24 || round % 4 == 3) {
            const std::size_t victim = random() % live.size();
            SourceTap *gone = live[victim];
            for (auto &owner : liveTapOfRing)
                if (owner == gone)
                    owner = nullptr;
            mixer.removeTap(gone);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
        }
    }
    // Let the callback see the final table at least once.
    const std::uint64_t seen = callback.blocks();
    while (callback.blocks() < seen + 2)
        std::this_thread::yield();
    for (SourceTap *tap : live)
        mixer.removeTap(tap);
    callback.stop();
    producing.store(false, std::memory_order_release);
    for (auto &producer : producers)
        producer.join();

    EXPECT_EQ(mixer.tapCount(), 0u);
    EXPECT_GE(mixer.totalUnderrunFrames(), 0);
}

} // namespace
