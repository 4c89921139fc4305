#pragma once

#include "engine/codec/SwsContextCache.h"

#include <cstdint>
#include <vector>

struct AVFrame;

namespace codec {

// Conversion of a software frame to tightly packed full-range RGBA bytes, as
// library thumbnails need them. Owns its own scaler context.
class RgbaConverter
{
public:
    // `out` becomes width * height * 4 bytes. False for a null `out`, a
    // hardware frame, an empty frame or an unknown format.
    bool toRgba(const AVFrame *frame, std::vector<std::uint8_t> *out);

    const SwsContextCache &cache() const { return m_cache; }

private:
    SwsContextCache m_cache;
};

} // namespace codec
