#pragma once

#include "engine/devices/Display.h"
#include "engine/devices/EventThread.h"
#include "engine/devices/Provider.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devices {

// The attached displays as the X server's RandR extension describes them,
// read over a connection of its own. Reports no changes itself: rebuilds
// follow the window system's screen signals. Without an X display the list
// is empty.
std::unique_ptr<Provider<Display>> makeDisplayProvider(EventThread &thread);

// The identity and name an EDID block carries: id in the "edid:" form (empty
// when the block is too short or its manufacturer unreadable), the monitor
// name descriptor (empty when absent).
struct EdidFacts {
    std::string id;
    std::string name;
};
EdidFacts readEdid(const std::vector<std::uint8_t> &edid);

// The exact mode rate dotClock / (htotal * vtotal), reduced; 0/0 when any
// part is 0.
struct ModeRate {
    std::int64_t num = 0;
    std::int64_t den = 0;
};
ModeRate modeRate(std::uint32_t dotClock, std::uint32_t htotal, std::uint32_t vtotal);

} // namespace devices
