#pragma once

#include "engine/clk/WallClock.h"

#include <atomic>
#include <cstdint>

namespace clktest {

// A steady clock the test moves by hand; sleeping just jumps ahead.
class FakeWallClock final : public clk::WallClock
{
public:
    explicit FakeWallClock(std::int64_t startNs = 1'000'000'000'000) : m_now(startNs) {}

    std::int64_t nowNs() const override { return m_now.load(); }
    void sleepUntil(std::int64_t ns) const override
    {
        if (ns > m_now.load())
            m_now.store(ns);
    }
    void advance(std::int64_t ns) { m_now.fetch_add(ns); }
    void set(std::int64_t ns) { m_now.store(ns); }

private:
    mutable std::atomic<std::int64_t> m_now;
};

} // namespace clktest
