#pragma once

#include "engine/analysis/WfhxFormat.h"

#include <QColor>
#include <QList>

#include <cstdint>

// The drawing rule both waveform items share: pick the level of detail for
// a zoom and turn a span of the track into coloured triangles, two
// rectangles per pixel column. Stateless; runs on the render thread.
namespace WaveformRenderCore {

struct ColorScheme
{
    QColor body;
    QColor rmsCore; // carried for the screens; no geometry uses it
    QColor lowTint;
    QColor midTint;
    QColor highTint;
    QColor background;
    QColor playhead;
    QColor cueLine;
};

// The scene graph's coloured 2D point, so a list copies into a geometry
// buffer unchanged.
struct Vertex
{
    float x;
    float y;
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    std::uint8_t a;
};

// The coarsest level that still has at least one block per pixel; 0 when
// every level is coarser or there are none.
int selectLevel(const WfhxFormat::WaveformData &data, double samplesPerPixel);
QColor columnColor(const ColorScheme &scheme, float low, float mid, float high, float amplitude);
// Triangles of the span [xStart, xEnd) in content pixels (x 0 is the start
// of the track), 12 vertices per column, the peak envelope before the RMS core.
QList<Vertex> buildBodyGeometry(const WfhxFormat::WaveformData &data, int levelIndex, double xStart, double xEnd,
                                double pixelsPerSecond, double centreY, double halfHeight, double volumeDb,
                                const ColorScheme &scheme);
// One opaque rectangle as two triangles.
void appendRect(QList<Vertex> &out, double x0, double y0, double x1, double y1, const QColor &colour);

} // namespace WaveformRenderCore
