#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstdint>

namespace hotbuttontest {

// A sine tone as a 32-bit float stereo WAV file; peakDbfs is the level of
// its peaks. Returns whether the file was written.
inline bool writeToneWav(const QString &path, double seconds, int rate = 48000, double frequencyHz = 1000.0,
                         double peakDbfs = -12.0)
{
    const int channels = 2;
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    const double amplitude = std::pow(10.0, peakDbfs / 20.0);
    QByteArray samples;
    samples.resize(static_cast<qsizetype>(frames * channels * 4));
    auto *out = reinterpret_cast<float *>(samples.data());
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequencyHz * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            *out++ = qToLittleEndian(value);
    }
    QByteArray header;
    const auto put32 = [&header](quint32 v) { header.append(reinterpret_cast<const char *>(&v), 4); };
    const auto put16 = [&header](quint16 v) { header.append(reinterpret_cast<const char *>(&v), 2); };
    header.append("RIFF");
    put32(static_cast<quint32>(36 + samples.size()));
    header.append("WAVEfmt ");
    put32(16);
    put16(3); // IEEE float
    put16(channels);
    put32(static_cast<quint32>(rate));
    put32(static_cast<quint32>(rate * channels * 4));
    put16(channels * 4);
    put16(32);
    header.append("data");
    put32(static_cast<quint32>(samples.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size() &&
        file.write(samples) == samples.size();
}

} // namespace hotbuttontest
