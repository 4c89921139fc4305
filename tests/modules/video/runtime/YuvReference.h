#pragma once

#include <QImage>

#include <cmath>

// The conversion formulas on the CPU (BT.709, limited range, on the RGB
// values as stored), in bytes before rounding.
struct Yuv
{
    double y, cb, cr;
};

inline Yuv yuvOf(double r, double g, double b)
{
    r /= 255.0;
    g /= 255.0;
    b /= 255.0;
    return {255.0 * (0.0627 + 0.1826 * r + 0.6142 * g + 0.0620 * b),
            255.0 * (0.502 - 0.1006 * r - 0.3386 * g + 0.4392 * b),
            255.0 * (0.502 + 0.4392 * r - 0.3989 * g - 0.0403 * b)};
}

inline Yuv yuvAt(const QImage &picture, int x, int y)
{
    const QRgb c = picture.pixel(x, y);
    return yuvOf(qRed(c), qGreen(c), qBlue(c));
}

// The chroma of the mean of two pixels.
inline Yuv yuvOfMean(const QImage &picture, int x0, int y0, int x1, int y1)
{
    const QRgb a = picture.pixel(x0, y0);
    const QRgb b = picture.pixel(x1, y1);
    return yuvOf((qRed(a) + qRed(b)) / 2.0, (qGreen(a) + qGreen(b)) / 2.0, (qBlue(a) + qBlue(b)) / 2.0);
}

// A GPU byte may differ from the rounded reference by one.
inline bool within1(int byte, double expected)
{
    return std::abs(byte - std::lround(expected)) <= 1;
}
