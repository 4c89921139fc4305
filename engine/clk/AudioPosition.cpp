#include "engine/clk/AudioPosition.h"

#include "engine/clk/ClockService.h"
#include "engine/clk/WideMath.h"

#include <algorithm>

namespace clk {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;

// What an output makes of the clock's state: a clock still settling is good
// enough to present by, and a failed clock still gives steady time.
LockState outputStateFor(LockState clockState)
{
    switch (clockState) {
    case LockState::Unlocked:
        return LockState::Unlocked;
    case LockState::Flywheel:
        return LockState::Flywheel;
    case LockState::Failed:
        return LockState::Free;
    case LockState::Locking:
    case LockState::Locked:
    case LockState::Free:
        return LockState::Locked;
    }
    return LockState::Locked;
}
} // namespace

AudioPosition::AudioPosition(const ClockService *service)
    : m_service(service)
{
}

bool AudioPosition::start()
{
    const bool running = m_service != nullptr;
    m_running.store(running, relaxed);
    return running;
}

void AudioPosition::stop()
{
    m_running.store(false, relaxed);
}

PositionSample AudioPosition::sample() const
{
    PositionSample out;
    if (!m_service || !m_running.load(relaxed))
        return out;
    const TimeMap map = m_service->timeMap();
    if (map.sampleRate <= 0)
        return out;
    const std::int64_t rendered = m_service->framesRenderedNow();
    out.valid = true;
    out.hasRate = true;
    out.flywheel = map.state == LockState::Flywheel;
    out.rate = Rational{map.sampleRate, 1};
    out.frames = wide::addSat(wide::mulDiv(map.mediaNsAtAnchor, map.sampleRate, 1'000'000'000),
                              std::max<std::int64_t>(0, rendered - map.framesAtAnchor));
    return out;
}

std::int64_t AudioPosition::nowNs() const
{
    return m_service ? m_service->mediaNowContinuousNs() : 0;
}

LockState AudioPosition::state() const
{
    if (!m_service)
        return LockState::Free;
    if (!m_running.load(relaxed))
        return LockState::Unlocked;
    return outputStateFor(m_service->state());
}

const char *AudioPosition::name() const
{
    return "AudioPosition";
}

} // namespace clk
