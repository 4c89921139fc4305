#pragma once

#include "engine/codec/VideoFrameRef.h"

#include <cstdint>
#include <functional>

// Decoded pictures made with FFmpeg's own allocation for the canvas tests.
namespace canvastest {

// A software frame of `format` (an AVPixelFormat) with its planes
// allocated by FFmpeg; `padding` widens every row's stride by that many
// bytes. Colour range 1 limited, 2 full; colorspace as FFmpeg numbers it.
codec::VideoFrameRef makeFrame(int format, int width, int height, int padding = 0, int range = 1,
                               int colorspace = 2);

// Fills every sample of plane `plane` (rows × samples of that plane) with
// value(x, y); 16-bit formats take the value as a little-endian sample.
void fillPlane(codec::VideoFrameRef &frame, int plane, const std::function<int(int x, int y)> &value);

// A 4:2:0 frame of one colour (8-bit limited samples by default).
codec::VideoFrameRef solidFrame(int width, int height, int y, int cb, int cr, int range = 1, int colorspace = 1);

int sampleAt(const codec::VideoFrameRef &frame, int plane, int x, int y);

} // namespace canvastest
