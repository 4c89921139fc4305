#include "modules/audio/waveform/WaveformRenderCore.h"

#include "engine/audioengine/Decibels.h"

#include <algorithm>
#include <cmath>

namespace WaveformRenderCore {

int selectLevel(const WfhxFormat::WaveformData &data, double samplesPerPixel)
{
    if (data.levels.isEmpty())
        return 0;
    int chosen = -1;
    for (int i = 0; i < data.levels.size(); ++i)
        if (data.levels[i].blockSize <= samplesPerPixel)
            chosen = i;
    return chosen < 0 ? 0 : std::clamp(chosen, 0, static_cast<int>(data.levels.size()) - 1);
}

QColor columnColor(const ColorScheme &scheme, float low, float mid, float high, float amplitude)
{
    const double sum = double(low) + double(mid) + double(high);
    double wl = 1.0 / 3, wm = 1.0 / 3, wh = 1.0 / 3;
    if (sum > 1e-9) {
        wl = low / sum;
        wm = mid / sum;
        wh = high / sum;
    }
    const double brightness = 0.25 + 0.75 * std::clamp(double(amplitude), 0.0, 1.0);
    const auto channel = [&](auto get) {
        const double tint = wl * get(scheme.lowTint) + wm * get(scheme.midTint) + wh * get(scheme.highTint);
        const double mixed = 0.5 * tint + 0.5 * get(scheme.body);
        return std::clamp(brightness * mixed, 0.0, 1.0);
    };
    return QColor::fromRgbF(static_cast<float>(channel([](const QColor &c) { return c.redF(); })),
                            static_cast<float>(channel([](const QColor &c) { return c.greenF(); })),
                            static_cast<float>(channel([](const QColor &c) { return c.blueF(); })), 1.0f);
}

void appendRect(QList<Vertex> &out, double x0, double y0, double x1, double y1, const QColor &colour)
{
    const auto r = static_cast<std::uint8_t>(colour.red());
    const auto g = static_cast<std::uint8_t>(colour.green());
    const auto b = static_cast<std::uint8_t>(colour.blue());
    const auto v = [&](double x, double y) { return Vertex{float(x), float(y), r, g, b, 255}; };
    out.append({v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y0), v(x1, y1), v(x0, y1)});
}

QList<Vertex> buildBodyGeometry(const WfhxFormat::WaveformData &data, int levelIndex, double xStart, double xEnd,
                                double pixelsPerSecond, double centreY, double halfHeight, double volumeDb,
                                const ColorScheme &scheme)
{
    QList<Vertex> out;
    if (levelIndex < 0 || data.levels.isEmpty() || pixelsPerSecond <= 0 || levelIndex >= data.levels.size())
        return out;
    const WfhxFormat::WaveformLevel &level = data.levels[levelIndex];
    if (level.blocks.isEmpty() || level.blockSize <= 0)
        return out;
    const double contentWidth = data.duration * pixelsPerSecond;
    xStart = std::clamp(xStart, 0.0, std::max(contentWidth, 0.0));
    xEnd = std::clamp(xEnd, 0.0, std::max(contentWidth, 0.0));
    if (xEnd <= xStart)
        return out;

    const double gain = audioengine::dbToLinear(volumeDb);
    const auto first = static_cast<std::int64_t>(std::floor(xStart));
    const auto last = std::min(static_cast<std::int64_t>(std::ceil(xEnd)), static_cast<std::int64_t>(contentWidth));
    const auto blocks = static_cast<std::int64_t>(level.blocks.size());
    out.reserve(static_cast<qsizetype>(std::max<std::int64_t>(last - first, 0) * 12));
    for (std::int64_t c = first; c < last; ++c) {
        const double t = (static_cast<double>(c) + 0.5) / pixelsPerSecond;
        const auto index = std::clamp(static_cast<std::int64_t>(std::floor(t * data.sampleRate / level.blockSize)),
                                      std::int64_t{0}, blocks - 1);
        const WfhxFormat::WaveformBlock &block = level.blocks[index];
        const float peak = std::max(std::fabs(block.min), std::fabs(block.max));
        const QColor colour = columnColor(scheme, block.low, block.mid, block.high, std::min(peak, 1.0f));
        const double peakHalf = std::min(gain * peak, 1.0) * halfHeight;
        appendRect(out, double(c), centreY - peakHalf, double(c + 1), centreY + peakHalf, colour.darker(140));
        const double rmsHalf = std::min(gain * block.rms, 1.0) * halfHeight;
        appendRect(out, double(c), centreY - rmsHalf, double(c + 1), centreY + rmsHalf, colour);
    }
    return out;
}

} // namespace WaveformRenderCore
