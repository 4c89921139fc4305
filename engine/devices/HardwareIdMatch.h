#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devices {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct MatchCandidate {
    std::string hardwareId;
    Point position;
    std::int32_t index = -1;
};

// The index of the candidate carrying exactly `id` that lies nearest to
// `near` (the earliest on equal distances), or -1. An empty id matches
// nothing, so unidentified entries are never found.
std::int32_t matchByHardwareId(std::string_view id, Point near,
                               const std::vector<MatchCandidate> &candidates);

} // namespace devices
