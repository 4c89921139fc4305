#pragma once

#include "engine/clk/Rational.h"
#include "engine/programimage/RingSpec.h"

#include <cstdint>
#include <memory>
#include <string>

namespace programimage {

class ProgramFrameSink;
class ProgramRing;

// Composed program pictures per production (a canvas composed for one sync
// group; key: canvas id, "#", sync group). Output legs hold a production's
// ring; frame taps receive its pictures directly. Implemented by the canvas
// runtime; called on the GUI thread.
class ProgramProductionSource
{
public:
    virtual ~ProgramProductionSource() = default;

    // The production's shared ring, made on first use; every call adds a
    // holder. Null for an empty or unknown key.
    virtual std::shared_ptr<ProgramRing> acquireRing(const std::string &productionKey, RingSpec spec) = 0;
    virtual void releaseRing(const std::string &productionKey) = 0;
    virtual void attachTap(const std::string &productionKey, RingSpec spec,
                           std::shared_ptr<ProgramFrameSink> sink) = 0;
    virtual void detachTap(const std::string &productionKey, const std::shared_ptr<ProgramFrameSink> &sink) = 0;
    virtual std::int64_t productionLeadNs(const std::string &productionKey) const = 0;
    // Bytes held in the production's retained frames.
    virtual std::uint64_t retainedBytes(const std::string &productionKey) const = 0;
    // How far the retained frames fall short of the wanted lead.
    virtual std::int64_t retainedShortfallNs(const std::string &productionKey) const = 0;
    // UTF-8; empty when there is none.
    virtual std::string productionError(const std::string &productionKey) const = 0;
    virtual void setStreamRate(const std::string &productionKey, clk::Rational rate,
                               std::int64_t latencyOffsetNs) = 0;
    virtual void clearStreamRate(const std::string &productionKey) = 0;
};

} // namespace programimage
