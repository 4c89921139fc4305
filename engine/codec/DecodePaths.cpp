#include "engine/codec/DecodePaths.h"

#include "engine/codec/DecodePathRegistry.h"

namespace codec {

const char *decodePathName(DecodePath path)
{
    switch (path) {
    case DecodePath::Native: return "native";
    case DecodePath::D3d11va: return "d3d11va";
    case DecodePath::Software: return "software";
    }
    return "?";
}

std::optional<DecodePath> decodePathFor(int codecId, bool tenBit)
{
    return detail::DecodePathRegistry::instance().pathFor(codecId, tenBit);
}

HardwareDecodeReport hardwareDecodeReport()
{
    return detail::DecodePathRegistry::instance().report();
}

namespace detail {

void ensureDecodePathsProbed()
{
    DecodePathRegistry::instance().ensureProbed();
}

DecodePath pathForTier(int tier, bool bridgeAvailable)
{
    if (tier >= 2)
        return DecodePath::Native;
    if (tier == 1 && bridgeAvailable)
        return DecodePath::D3d11va;
    return DecodePath::Software;
}

void recordDecodePath(int codecId, bool tenBit, int tier, DecodePath path)
{
    DecodePathRegistry::instance().record(codecId, tenBit, tier, path);
}

void demoteBridgedPathsToSoftware()
{
    DecodePathRegistry::instance().demoteBridgedToSoftware(std::nullopt);
}

void demoteBridgedPathsToSoftware(bool tenBit)
{
    DecodePathRegistry::instance().demoteBridgedToSoftware(tenBit);
}

bool bridgeShareRefused(bool tenBit)
{
    return DecodePathRegistry::instance().shareRefused(tenBit);
}

bool firstOpenOnPath(int codecId, bool tenBit)
{
    return DecodePathRegistry::instance().firstOpenOnPath(codecId, tenBit);
}

void logDecodePath(int codecId, bool tenBit, DecodePath path, bool vanished, const std::string &detail)
{
    DecodePathRegistry::instance().logDecodePath(codecId, tenBit, path, vanished, detail);
}

} // namespace detail
} // namespace codec
