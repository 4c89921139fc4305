#include "engine/codec/DecodePathRegistry.h"

#include "engine/gpu/GpuSelection.h"
#include "engine/logging/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdlib>

namespace codec::detail {
namespace {

constexpr const char *kForceVariable = "HVX_DECODE_FORCE_D3D11";

bool forcedByEnvironment()
{
    const char *value = std::getenv(kForceVariable);
    return value && value[0] == '1';
}

std::string selectedAdapterName()
{
    const std::optional<gpu::GpuAdapter> adapter = gpu::selectedGpuAdapter();
    return adapter ? adapter->name : std::string();
}

} // namespace

DecodePathRegistry::DecodePathRegistry(DecodePathProbes probes)
    : m_probes(probes)
{
}

DecodePathRegistry &DecodePathRegistry::instance()
{
    static DecodePathRegistry registry(platformProbes());
    return registry;
}

DecodePathProbes DecodePathRegistry::platformProbes()
{
    DecodePathProbes probes;
    probes.decodeTiers = &probeD3D12DecodeTiers;
    probes.bridgeAvailable = &d3d11BridgeAvailable;
    probes.bridgeShare = &probeBridgeShare;
    probes.adapterName = &selectedAdapterName;
    return probes;
}

void DecodePathRegistry::ensureProbed()
{
    std::lock_guard<std::mutex> probeLock(m_probeMutex);
    bool force = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_probed)
            return;
        force = m_forceD3D11;
    }
    force = force || forcedByEnvironment();

    // The platform is asked with only the probe lock held.
    const std::vector<D3D12DecodeTier> tiers = m_probes.decodeTiers ? m_probes.decodeTiers() : std::vector<D3D12DecodeTier>{};
    const std::string adapter = m_probes.adapterName ? m_probes.adapterName() : std::string();
    const bool bridgeAvailable = !tiers.empty() && m_probes.bridgeAvailable && m_probes.bridgeAvailable();
    bool refused[2] = {false, false};
    for (const bool tenBit : {false, true}) {
        bool bridged = false;
        for (const D3D12DecodeTier &entry : tiers) {
            if (entry.tenBit == tenBit && (entry.tier == 1 || (force && entry.tier > 0)))
                bridged = true;
        }
        if (bridged && bridgeAvailable && m_probes.bridgeShare)
            refused[tenBit] = !m_probes.bridgeShare(tenBit);
    }

    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_forceD3D11 = force;
    m_adapter = adapter;
    m_shareRefused[0] = refused[0];
    m_shareRefused[1] = refused[1];
    for (const D3D12DecodeTier &entry : tiers) {
        const bool usable = bridgeAvailable && !refused[entry.tenBit];
        DecodePathEntry record;
        record.codecId = entry.codecId;
        record.tenBit = entry.tenBit;
        if (force) {
            record.tier = entry.tier > 0 ? 1 : entry.tier;
            record.path = entry.tier > 0 && usable ? DecodePath::D3d11va : DecodePath::Software;
        } else {
            record.tier = entry.tier;
            record.path = pathForTier(entry.tier, usable);
        }
        m_records[{entry.codecId, entry.tenBit}] = record;
    }
    m_probed = true;
}

std::optional<DecodePath> DecodePathRegistry::pathFor(int codecId, bool tenBit) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto it = m_records.find({codecId, tenBit});
    if (it == m_records.end())
        return std::nullopt;
    return it->second.path;
}

HardwareDecodeReport DecodePathRegistry::report()
{
    ensureProbed();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    HardwareDecodeReport result;
    result.adapter = m_adapter;
    result.entries.reserve(m_records.size());
    for (const auto &[kind, entry] : m_records)
        result.entries.push_back(entry);
    return result;
}

void DecodePathRegistry::record(int codecId, bool tenBit, int tier, DecodePath path)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_records[{codecId, tenBit}] = DecodePathEntry{codecId, tenBit, tier, path};
}

void DecodePathRegistry::demoteBridgedToSoftware(std::optional<bool> tenBit)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (auto &[kind, entry] : m_records) {
        if (entry.path == DecodePath::D3d11va && (!tenBit || entry.tenBit == *tenBit))
            entry.path = DecodePath::Software;
    }
}

bool DecodePathRegistry::shareRefused(bool tenBit) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_shareRefused[tenBit];
}

bool DecodePathRegistry::firstOpenOnPath(int codecId, bool tenBit)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_loggedKinds.insert({codecId, tenBit}).second;
}

void DecodePathRegistry::logDecodePath(int codecId, bool tenBit, DecodePath path, bool vanished,
                                       const std::string &detail)
{
    if (!firstOpenOnPath(codecId, tenBit))
        return;
    std::string text = detail;
    if (text.empty() && vanished) {
        text = "hardware setup failed";
    } else if (text.empty()) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        const auto it = m_records.find({codecId, tenBit});
        const int tier = it == m_records.end() ? -1 : it->second.tier;
        text = "D3D12 decode tier " + std::to_string(tier) + " on " + m_adapter;
        if (path == DecodePath::Software && tier == 1 && m_shareRefused[tenBit])
            text += tenBit ? "; P010 share refused" : "; NV12 share refused";
    }
    logging::logf(logging::Level::Info, "codec", "decode: %s%s -> %s (%s)", avcodec_get_name(static_cast<AVCodecID>(codecId)),
                  tenBit ? " 10-bit" : "", decodePathName(path), text.c_str());
}

} // namespace codec::detail
