#include "modules/audio/runtime/TestToneWave.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 48000;
constexpr int kFadeFrames = 240;
constexpr double kFrequency = 1000.0;
// One tenth of full scale.
constexpr double kPeak = 3276.7;

void put32(QByteArray &out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put16(QByteArray &out, std::uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray testToneWave()
{
    constexpr std::uint32_t dataBytes = kFrames * 4;
    QByteArray wave;
    wave.reserve(int(44 + dataBytes));
    wave.append("RIFF", 4);
    put32(wave, dataBytes + 36);
    wave.append("WAVEfmt ", 8);
    put32(wave, 16);
    put16(wave, 1); // PCM
    put16(wave, 2);
    put32(wave, kRate);
    put32(wave, kRate * 4);
    put16(wave, 4);
    put16(wave, 16);
    wave.append("data", 4);
    put32(wave, dataBytes);

    for (int i = 0; i < kFrames; ++i) {
        const double envelope =
            std::min({double(i) / kFadeFrames, 1.0, double(kFrames - 1 - i) / kFadeFrames});
        // std::round takes halves away from zero.
        const double value = std::sin(2.0 * std::numbers::pi * kFrequency * i / kRate) * envelope * kPeak;
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::round(value)));
        put16(wave, sample);
        put16(wave, sample);
    }
    return wave;
}
