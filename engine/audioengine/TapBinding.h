#pragma once

#include "engine/audioengine/Engine.h"

#include <cstdint>
#include <memory>

namespace audioengine {

class PlayheadMap;
class SourceFeeder;
class SourceTap;

// Deleters defined next to the slot, so that every file that holds bindings
// need not see the feeder's decoder headers.
struct SourceFeederDeleter
{
    void operator()(SourceFeeder *feeder) const;
};
struct PlayheadMapDeleter
{
    void operator()(PlayheadMap *map) const;
};

// One route of one bus a source plays on: the source's tap in that device's
// mixer (the mixer owns it), the feeder that fills the tap's ring and the map
// that turns consumed frames back into media positions. Identified by
// (bus, device, pair).
struct Engine::TapBinding
{
    TapBinding() = default;
    TapBinding(TapBinding &&) = default;
    TapBinding &operator=(TapBinding &&) = default;
    // A copy names the same route but is closed: a tap, feeder and map have
    // one owner only.
    TapBinding(const TapBinding &other) { *this = other; }
    TapBinding &operator=(const TapBinding &other)
    {
        if (this != &other) {
            bus = other.bus;
            pair = other.pair;
            device = other.device;
            tap = nullptr;
            feeder.reset();
            playheadMap.reset();
            leadNs = other.leadNs;
            retired = other.retired;
            resumePending = false;
        }
        return *this;
    }

    int bus = -1;
    int pair = 0;
    int device = -1;
    // Null while not open.
    SourceTap *tap = nullptr;
    std::unique_ptr<SourceFeeder, SourceFeederDeleter> feeder;
    std::unique_ptr<PlayheadMap, PlayheadMapDeleter> playheadMap;
    // How far ahead of the media clock this binding renders.
    std::int64_t leadNs = 0;
    // No longer part of the source's routing; fading out.
    bool retired = false;
    // The tap was sounding when its feeder restarted: it sounds again once
    // the feeder has written its first block, so the restart never underruns.
    bool resumePending = false;
};

} // namespace audioengine
