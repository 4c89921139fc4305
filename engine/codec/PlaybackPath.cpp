#include "engine/codec/PlaybackPath.h"

#include <array>

namespace codec {

const char *playbackPathName(PlaybackPath path)
{
    static constexpr std::array<const char *, 7> names = {
        "ZeroCopy", "GpuCopy", "CpuReadback", "CpuDecode", "CpuConvert", "Still", "Unknown",
    };
    const auto index = static_cast<std::int32_t>(path);
    return index >= 0 && index < static_cast<std::int32_t>(names.size()) ? names[index] : "?";
}

} // namespace codec
