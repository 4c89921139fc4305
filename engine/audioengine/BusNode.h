#pragma once

#include "engine/audioengine/Engine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace audioengine {

// One place a bus plays: a channel pair of one device node.
struct Engine::BusRoute
{
    int device = -1;
    // The bus's input in that node's mixer; -1 until the node is (re)opened
    // with the bus. On the silent node it equals the bus index.
    int slot = -1;
    // The bus plays on device channels 2 x pair and 2 x pair + 1.
    int pair = 0;
    std::int64_t leadNs = 0;
};

// One bus slot and its stored settings, which every mixer that later carries
// the bus receives.
struct Engine::BusNode
{
    static constexpr int kEqBands = 10;

    // Empty for a free slot.
    std::string id;
    float masterGain = 1.0f;
    std::array<double, kEqBands> eqBandGains{};
    bool eqEnabled = true;
    bool monoSumming = false;
    // The first route decides the bus's rate and whose levels it reports.
    std::vector<BusRoute> routes;
};

} // namespace audioengine
