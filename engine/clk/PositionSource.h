#pragma once

#include "engine/clk/LockState.h"
#include "engine/clk/Rational.h"

#include <cstdint>

namespace clk {

struct PositionSample
{
    bool valid = false;
    std::int64_t frames = 0; // in frames of `rate`
    Rational rate{0, 0};
    bool hasRate = false;
    bool flywheel = false;
};

// A source of media time for outputs that pace themselves.
class PositionSource
{
public:
    virtual ~PositionSource() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual PositionSample sample() const = 0;
    virtual std::int64_t nowNs() const = 0;
    virtual LockState state() const = 0;
    virtual const char *name() const = 0;
};

} // namespace clk
