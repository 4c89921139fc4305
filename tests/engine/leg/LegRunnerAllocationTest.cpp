#include "engine/clk/ClockService.h"
#include "engine/clk/ReferencePolicy.h"
#include "engine/leg/AudioSpanPull.h"
#include "engine/leg/LegRunner.h"
#include "engine/programimage/ProgramRing.h"

#include "LegTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// Every allocation in the process goes through here; only those made on a
// thread that asked to be watched are counted.
namespace {
thread_local bool t_counting = false;
std::atomic<std::int64_t> g_allocations{0};
} // namespace

namespace {
void *counted(std::size_t size) noexcept
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void *countedOrThrow(std::size_t size)
{
    if (void *p = counted(size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Every plain form is replaced, so that whatever one form allocates another
// frees consistently, under the sanitizers too.
void *operator new(std::size_t size)
{
    return countedOrThrow(size);
}

void *operator new[](std::size_t size)
{
    return countedOrThrow(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return counted(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return counted(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace {

using leg::AudioSpanPull;
using leg::LegRunner;
using legtest::RecordingTransport;
using legtest::SpanSource;
using legtest::stampedFrame;

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t deadline(std::int64_t index)
{
    return index * 1001 * kSecond / 60000;
}

TEST(LegRunnerAllocationTest, TicksAllocateNothingOnceWarm)
{
    programimage::ProgramRing ring(4);
    RecordingTransport transport;
    SpanSource source(2);
    AudioSpanPull pull(source, {0, 1}, 2);
    LegRunner runner(transport, &ring, pull, {{60000, 1001}, 48000, 0});

    std::int64_t counted = 0;
    for (int i = 0; i < 660; ++i) {
        // New pictures are made by the producer, not the leg.
        ring.push(stampedFrame(deadline(i)), deadline(i));
        if (i == 60)
            g_allocations = 0;
        t_counting = i >= 60;
        runner.tickOnce(deadline(i), clk::LockState::Locked);
        t_counting = false;
    }
    counted = g_allocations.load();
    EXPECT_EQ(counted, 0) << "allocations over 600 ticks";
    EXPECT_EQ(transport.videos.size(), 660u);
    EXPECT_EQ(transport.audios.size(), 660u);
}

TEST(LegRunnerAllocationTest, TheLoopAllocatesNothingOnceWarm)
{
    legtest::SteppedWallClock wall;
    clk::ClockService clock(48000, wall);
    clock.adoptReference(clk::ReferenceSource::SteadyClock, 48000);
    RecordingTransport transport({false, true, {60000, 1001}});
    SpanSource source(2);
    AudioSpanPull pull(source, {0, 1}, 2);
    LegRunner runner(transport, nullptr, pull, {{60000, 1001}, 48000, 0});
    std::atomic<bool> running{true};
    std::int64_t atWarm = -1;
    std::int64_t atEnd = -1;
    wall.onSleep([&](std::int64_t) {
        const std::int64_t sleeps = wall.sleeps();
        if (sleeps == 60) {
            atWarm = g_allocations.load();
            t_counting = true;
        }
        if (sleeps == 660) {
            t_counting = false;
            atEnd = g_allocations.load();
            running = false;
        }
    });
    std::thread thread([&] { runner.run(clock, running); });
    thread.join();
    EXPECT_GE(atWarm, 0);
    EXPECT_EQ(atEnd - atWarm, 0) << "allocations over 600 passes of the loop";
    EXPECT_GE(runner.ticks(), 600);
}

} // namespace
