#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace codec {

// What a caller asks of a demuxer open. The defaults open local media with
// no time limits.
struct OpenOptions
{
    bool live = false;      // a live network stream rather than local media
    std::string formatName; // FFmpeg input format by name; empty lets FFmpeg probe
    // Handed to FFmpeg in this order as its open dictionary; a later pair
    // with the same key replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> options;
    std::int64_t openTimeoutNs = 0; // 0 or less: no limit
    // How long one read may wait for data, and the base of the
    // stream-discovery limit; 0 or less: no limit.
    std::int64_t readTimeoutNs = 0;
    // Polled from inside blocking FFmpeg calls; true abandons the call. Must
    // be cheap and must not block.
    std::function<bool()> interrupt;
};

} // namespace codec
