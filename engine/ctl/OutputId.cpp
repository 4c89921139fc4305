#include "engine/ctl/OutputId.h"

#include <string_view>

namespace ctl {

namespace {

constexpr std::string_view kBusPrefix = "bus:";
constexpr std::string_view kZonePrefix = "zone:";
constexpr std::string_view kLayerPrefix = "layer:";
constexpr std::string_view kCanvasPrefix = "canvas:";

} // namespace

std::string OutputId::toKey() const
{
    std::string_view prefix;
    switch (kind) {
    case Bus:
        prefix = kBusPrefix;
        break;
    case Zone:
        prefix = kZonePrefix;
        break;
    case Layer:
        prefix = kLayerPrefix;
        break;
    default:
        prefix = kCanvasPrefix;
        break;
    }
    std::string key;
    key.reserve(prefix.size() + id.size());
    key.append(prefix);
    key.append(id);
    return key;
}

OutputId OutputId::fromKey(const std::string &key)
{
    const std::string_view text(key);
    const auto rest = [&text](std::string_view prefix) { return std::string(text.substr(prefix.size())); };
    if (text.starts_with(kBusPrefix))
        return {Bus, rest(kBusPrefix)};
    if (text.starts_with(kZonePrefix))
        return {Zone, rest(kZonePrefix)};
    if (text.starts_with(kLayerPrefix))
        return {Layer, rest(kLayerPrefix)};
    if (text.starts_with(kCanvasPrefix))
        return {Canvas, rest(kCanvasPrefix)};
    return {Canvas, key};
}

OutputId OutputId::zone(const std::string &canvasId, const std::string &section)
{
    return {Zone, canvasId + '#' + section};
}

OutputId OutputId::layer(const std::string &canvasId, const std::string &laneId)
{
    return {Layer, canvasId + '#' + laneId};
}

std::string OutputId::canvasId() const
{
    switch (kind) {
    case Bus:
        return {};
    case Zone:
    case Layer: {
        const auto hash = id.rfind('#');
        return hash == std::string::npos ? id : id.substr(0, hash);
    }
    default: // a canvas, like toKey reads an unknown kind
        return id;
    }
}

} // namespace ctl
