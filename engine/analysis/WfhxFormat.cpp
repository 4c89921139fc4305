#include "engine/analysis/WfhxFormat.h"

#include <algorithm>
#include <cmath>

namespace WfhxFormat {

// A NaN from a damaged analysis is stored as silence rather than as an
// undefined conversion.
static double finiteOrZero(float value)
{
    return std::isnan(value) ? 0.0 : static_cast<double>(value);
}

std::uint8_t encodeSigned(float value)
{
    const double clamped = std::clamp(finiteOrZero(value), -1.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(clamped * 127.0) + 128);
}

float decodeSigned(std::uint8_t byte)
{
    return static_cast<float>((static_cast<int>(byte) - 128) / 127.0);
}

std::uint8_t encodeUnsigned(float value)
{
    const double clamped = std::clamp(finiteOrZero(value), 0.0, 1.0);
    return static_cast<std::uint8_t>(clamped * 255.0 + 0.5);
}

float decodeUnsigned(std::uint8_t byte)
{
    return static_cast<float>(byte / 255.0);
}

void registerMetaTypes()
{
    qRegisterMetaType<WaveformData>("WfhxFormat::WaveformData");
}

} // namespace WfhxFormat
