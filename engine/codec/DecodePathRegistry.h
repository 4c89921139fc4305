#pragma once

#include "engine/codec/DecodePaths.h"
#include "engine/codec/HardwareHooks.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace codec::detail {

// Where the one-time probe gets its facts. The process-wide registry uses
// the platform hooks and the selected graphics adapter.
struct DecodePathProbes
{
    std::vector<D3D12DecodeTier> (*decodeTiers)() = nullptr;
    bool (*bridgeAvailable)() = nullptr;
    bool (*bridgeShare)(bool tenBit) = nullptr; // true: the driver shares
    std::string (*adapterName)() = nullptr;     // empty when none is selected
};

// The decode-path records of one process. Every operation takes the state
// lock; the probe also holds the probe lock for its whole run, so concurrent
// first callers wait for one probe (order: probe lock, then state lock).
class DecodePathRegistry
{
public:
    explicit DecodePathRegistry(DecodePathProbes probes);

    // The process-wide registry, created on first use.
    static DecodePathRegistry &instance();
    static DecodePathProbes platformProbes();

    void ensureProbed();
    std::optional<DecodePath> pathFor(int codecId, bool tenBit) const;
    HardwareDecodeReport report();

    void record(int codecId, bool tenBit, int tier, DecodePath path);
    void demoteBridgedToSoftware(std::optional<bool> tenBit);
    bool shareRefused(bool tenBit) const;
    bool firstOpenOnPath(int codecId, bool tenBit);
    void logDecodePath(int codecId, bool tenBit, DecodePath path, bool vanished, const std::string &detail);

private:
    using Kind = std::pair<int, bool>; // codec id, ten-bit: 8-bit sorts first

    const DecodePathProbes m_probes;
    std::mutex m_probeMutex;
    mutable std::mutex m_stateMutex;
    bool m_probed = false;
    bool m_forceD3D11 = false;
    std::string m_adapter;
    std::map<Kind, DecodePathEntry> m_records;
    std::set<Kind> m_loggedKinds;
    bool m_shareRefused[2] = {false, false}; // 8-bit, ten-bit
};

} // namespace codec::detail
