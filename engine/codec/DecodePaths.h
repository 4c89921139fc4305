#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Which decode path the graphics hardware offers per video codec and bit
// depth, probed once per process. The video decoder asks before it tries
// hardware; diagnostics read the whole report.
namespace codec {

enum class DecodePath : int {
    Native = 0,  // decoded and sampled on the platform's own hardware path
    D3d11va = 1, // decoded on a Direct3D 11 device and handed across
    Software = 2,
};

// "native", "d3d11va", "software"; "?" for any other value.
const char *decodePathName(DecodePath path);

// One registry record.
struct DecodePathEntry
{
    std::int32_t codecId = 0; // FFmpeg codec id
    bool tenBit = false;      // 8-bit and deeper streams are separate kinds
    std::int32_t tier = -1;   // platform decode tier; -1 when the record has none
    DecodePath path = DecodePath::Software;
};

struct HardwareDecodeReport
{
    std::string adapter; // selected graphics adapter, empty when none
    std::vector<DecodePathEntry> entries; // by codec id, 8-bit before ten-bit
};

// The recorded path of a kind, or nothing when the kind has no record.
std::optional<DecodePath> decodePathFor(int codecId, bool tenBit);

// Probes if needed; a copy of the adapter and of every record.
HardwareDecodeReport hardwareDecodeReport();

namespace detail {

// Runs the one-time probe; later calls return at once.
void ensureDecodePathsProbed();

// Tier 2 or more: native; tier 1 with a usable bridge: d3d11va; else software.
DecodePath pathForTier(int tier, bool bridgeAvailable);

void recordDecodePath(int codecId, bool tenBit, int tier, DecodePath path);
void demoteBridgedPathsToSoftware();
void demoteBridgedPathsToSoftware(bool tenBit);
bool bridgeShareRefused(bool tenBit);

// True the first time a kind is asked for, false afterwards.
bool firstOpenOnPath(int codecId, bool tenBit);

// Logs once per kind how a stream of that kind is decoded. An empty detail
// is filled in from the record ("hardware setup failed" when `vanished`).
void logDecodePath(int codecId, bool tenBit, DecodePath path, bool vanished, const std::string &detail);

} // namespace detail
} // namespace codec
