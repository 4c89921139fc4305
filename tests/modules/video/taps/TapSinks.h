#pragma once

// Sinks that record what a compositor hands them: frame sinks whose
// consuming, writable and UYVY answers can be switched, and surface sinks
// with a pool of made-up surfaces.
#include "engine/programimage/ProgramFrameSink.h"
#include "engine/programimage/ProgramSurfaceSink.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace taptest {

class RecordingSink final : public programimage::ProgramFrameSink
{
public:
    void push(programimage::ProgramFrame frame, std::int64_t stampNs) override
    {
        std::lock_guard lock(m_mutex);
        m_stamps.push_back(stampNs);
        m_last = std::move(frame);
        m_count.fetch_add(1);
    }
    void flush() override {}
    std::int32_t writableFrames() const override { return writable.load(); }
    bool consuming() const override { return consumingNow.load(); }
    bool acceptsFormat(programimage::PixelFormat format) const override
    {
        return format == programimage::PixelFormat::Rgba || takesOthers.load();
    }

    int count() const { return m_count.load(); }
    // A copy of the newest frame.
    programimage::ProgramFrame last() const
    {
        std::lock_guard lock(m_mutex);
        return m_last.copy();
    }
    std::vector<std::int64_t> stamps() const
    {
        std::lock_guard lock(m_mutex);
        return m_stamps;
    }

    std::atomic<bool> consumingNow{true};
    std::atomic<std::int32_t> writable{4};
    std::atomic<bool> takesOthers{false};

private:
    mutable std::mutex m_mutex;
    programimage::ProgramFrame m_last;
    std::vector<std::int64_t> m_stamps;
    std::atomic<int> m_count{0};
};

class SurfaceSink final : public programimage::ProgramSurfaceSink
{
public:
    bool lendSurface(programimage::ProgramSurface &surface) override
    {
        lent.fetch_add(1);
        if (!hasSurface.load())
            return false;
        surface.pixelBuffer = &m_buffer;
        surface.width = 1920;
        surface.height = 1080;
        surface.cookie = nextCookie.fetch_add(1);
        return true;
    }
    void submitSurface(const programimage::ProgramSurface &surface, std::int64_t stampNs) override
    {
        std::lock_guard lock(m_mutex);
        submittedStamps.push_back(stampNs);
        submittedCookies.push_back(surface.cookie);
    }
    void returnSurface(const programimage::ProgramSurface &) override { returned.fetch_add(1); }
    bool wantsSurface() const override { return wants.load(); }
    void tapRetired() override { retired.fetch_add(1); }

    std::vector<std::int64_t> submitted() const
    {
        std::lock_guard lock(m_mutex);
        return submittedStamps;
    }

    std::atomic<bool> wants{true};
    std::atomic<bool> hasSurface{true};
    std::atomic<int> lent{0};
    std::atomic<int> returned{0};
    std::atomic<int> retired{0};
    std::atomic<std::uint64_t> nextCookie{1};

private:
    int m_buffer = 0;
    mutable std::mutex m_mutex;
    std::vector<std::int64_t> submittedStamps;
    std::vector<std::uint64_t> submittedCookies;
};

} // namespace taptest
