#pragma once

#include <QByteArray>

#include <cstdint>

// Tightly packed copies of decoded picture planes, rows top to bottom, so
// each plane reaches the GPU as one upload without row padding. Every
// function returns an empty array for a null source, a size, stride or row
// count of 0 or less, or (the 16-bit ones) a shift outside 0..15.
namespace video::detail {

QByteArray packPlane(const std::uint8_t *src, int stride, int rowBytes, int rows);

// Cb0 Cr0 Cb1 Cr1 … from separate 8-bit Cb and Cr planes.
QByteArray interleaveChroma(const std::uint8_t *u, int uStride, const std::uint8_t *v, int vStride, int width,
                            int rows);

// 16-bit little-endian samples, each shifted left by `shift` so that deeper
// formats become MSB-aligned and read at full scale as 16-bit textures.
QByteArray packPlane16(const std::uint8_t *src, int stride, int width, int rows, int shift);

QByteArray interleaveChroma16(const std::uint8_t *u, int uStride, const std::uint8_t *v, int vStride, int width,
                              int rows, int shift);

} // namespace video::detail
