#pragma once

#include "engine/clk/PositionSource.h"

#include <atomic>

namespace clk {

class ClockService;

// Media time as the audio clock keeps it. The service is not owned and must
// outlive the position.
class AudioPosition final : public PositionSource
{
public:
    explicit AudioPosition(const ClockService *service);

    bool start() override;
    void stop() override;
    PositionSample sample() const override;
    std::int64_t nowNs() const override;
    LockState state() const override;
    const char *name() const override;

private:
    const ClockService *m_service;
    // Started and stopped by the owner, read by every renderer's tick.
    std::atomic<bool> m_running{false};
};

} // namespace clk
