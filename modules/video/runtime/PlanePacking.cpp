#include "modules/video/runtime/PlanePacking.h"

#include <cstring>

namespace video::detail {
namespace {

bool validShift(int shift)
{
    return shift >= 0 && shift <= 15;
}

std::uint16_t sample16(const std::uint8_t *at, int shift)
{
    const auto value = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
    return static_cast<std::uint16_t>(value << shift);
}

void store16(char *at, std::uint16_t value)
{
    at[0] = static_cast<char>(value & 0xff);
    at[1] = static_cast<char>(value >> 8);
}

} // namespace

QByteArray packPlane(const std::uint8_t *src, int stride, int rowBytes, int rows)
{
    if (!src || stride <= 0 || rowBytes <= 0 || rows <= 0)
        return {};
    QByteArray out(qsizetype(rowBytes) * rows, Qt::Uninitialized);
    char *dst = out.data();
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + qsizetype(y) * rowBytes, src + qsizetype(y) * stride, static_cast<std::size_t>(rowBytes));
    return out;
}

QByteArray interleaveChroma(const std::uint8_t *u, int uStride, const std::uint8_t *v, int vStride, int width,
                            int rows)
{
    if (!u || !v || uStride <= 0 || vStride <= 0 || width <= 0 || rows <= 0)
        return {};
    QByteArray out(qsizetype(width) * 2 * rows, Qt::Uninitialized);
    char *dst = out.data();
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t *cb = u + qsizetype(y) * uStride;
        const std::uint8_t *cr = v + qsizetype(y) * vStride;
        for (int x = 0; x < width; ++x) {
            *dst++ = static_cast<char>(cb[x]);
            *dst++ = static_cast<char>(cr[x]);
        }
    }
    return out;
}

QByteArray packPlane16(const std::uint8_t *src, int stride, int width, int rows, int shift)
{
    if (!src || stride <= 0 || width <= 0 || rows <= 0 || !validShift(shift))
        return {};
    QByteArray out(qsizetype(width) * 2 * rows, Qt::Uninitialized);
    char *dst = out.data();
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t *row = src + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x, dst += 2)
            store16(dst, sample16(row + 2 * x, shift));
    }
    return out;
}

QByteArray interleaveChroma16(const std::uint8_t *u, int uStride, const std::uint8_t *v, int vStride, int width,
                              int rows, int shift)
{
    if (!u || !v || uStride <= 0 || vStride <= 0 || width <= 0 || rows <= 0 || !validShift(shift))
        return {};
    QByteArray out(qsizetype(width) * 4 * rows, Qt::Uninitialized);
    char *dst = out.data();
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t *cb = u + qsizetype(y) * uStride;
        const std::uint8_t *cr = v + qsizetype(y) * vStride;
        for (int x = 0; x < width; ++x, dst += 4) {
            store16(dst, sample16(cb + 2 * x, shift));
            store16(dst + 2, sample16(cr + 2 * x, shift));
        }
    }
    return out;
}

} // namespace video::detail
