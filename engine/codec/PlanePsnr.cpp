#include "engine/codec/PlanePsnr.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace codec::detail {
namespace {

constexpr double kPeakSquared = 65025.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double psnrOf(double sum, std::int64_t count)
{
    if (sum == 0.0 || count <= 0)
        return kInfinity;
    return 10.0 * std::log10(kPeakSquared / (sum / double(count)));
}

// Chroma sample j of row i of a frame, by its own layout: NV12 keeps U and V
// interleaved in plane 1, any other layout keeps them in planes 1 and 2.
struct ChromaReader
{
    explicit ChromaReader(const AVFrame &frame)
        : interleaved(frame.format == AV_PIX_FMT_NV12), frame(frame)
    {
    }

    int u(int row, int column) const
    {
        const std::uint8_t *line = frame.data[1] + std::ptrdiff_t(row) * frame.linesize[1];
        return interleaved ? line[2 * column] : line[column];
    }

    int v(int row, int column) const
    {
        if (interleaved)
            return (frame.data[1] + std::ptrdiff_t(row) * frame.linesize[1])[2 * column + 1];
        return (frame.data[2] + std::ptrdiff_t(row) * frame.linesize[2])[column];
    }

    bool interleaved;
    const AVFrame &frame;
};

} // namespace

PlanePsnr planePsnr(const AVFrame &reference, const AVFrame &decoded)
{
    if (reference.width != decoded.width || reference.height != decoded.height)
        return {0.0, 0.0, 0.0};
    const int width = reference.width;
    const int height = reference.height;
    if (height < 1)
        return {kInfinity, kInfinity, kInfinity};

    double lumaSum = 0.0;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t *a = reference.data[0] + std::ptrdiff_t(row) * reference.linesize[0];
        const std::uint8_t *b = decoded.data[0] + std::ptrdiff_t(row) * decoded.linesize[0];
        std::int64_t rowSum = 0;
        for (int column = 0; column < width; ++column) {
            const int difference = int(a[column]) - int(b[column]);
            rowSum += difference * difference;
        }
        lumaSum += double(rowSum);
    }
    PlanePsnr result;
    result.y = width == 0 ? kInfinity : psnrOf(lumaSum, std::int64_t(width) * height);

    double uSum = 0.0;
    double vSum = 0.0;
    if (height != 1 && width >= 2) {
        const ChromaReader a(reference);
        const ChromaReader b(decoded);
        for (int row = 0; row < height / 2; ++row) {
            std::int64_t uRow = 0;
            std::int64_t vRow = 0;
            for (int column = 0; column < width / 2; ++column) {
                const int du = a.u(row, column) - b.u(row, column);
                const int dv = a.v(row, column) - b.v(row, column);
                uRow += du * du;
                vRow += dv * dv;
            }
            uSum += double(uRow);
            vSum += double(vRow);
        }
    }
    const std::int64_t pixels = std::int64_t(width) * height;
    const std::int64_t chromaCount = pixels / 4;
    result.u = pixels < 4 ? kInfinity : psnrOf(uSum, chromaCount);
    result.v = pixels < 4 ? kInfinity : psnrOf(vSum, chromaCount);
    return result;
}

char weakestPlane(const PlanePsnr &psnr)
{
    char letter = 'Y';
    double lowest = psnr.y;
    if (psnr.u < lowest) {
        letter = 'U';
        lowest = psnr.u;
    }
    if (psnr.v < lowest)
        letter = 'V';
    return letter;
}

double weakestValue(const PlanePsnr &psnr)
{
    switch (weakestPlane(psnr)) {
    case 'U':
        return psnr.u;
    case 'V':
        return psnr.v;
    default:
        return psnr.y;
    }
}

std::string describeWorst(const PlanePsnr &psnr, double seconds, double threshold)
{
    char text[96] = {};
    std::snprintf(text, sizeof text, "%c %.1f dB at %.3f s, below %.1f", weakestPlane(psnr), weakestValue(psnr),
                  seconds, threshold);
    return text;
}

} // namespace codec::detail
