#pragma once

// How the renderer takes a software frame of a given FFmpeg pixel format.
// Both run for every presented frame: table lookups only, no allocation.
namespace codec {

// The sample depth (9 to 16) of a little-endian, LSB-aligned planar 4:2:0
// YUV format with two bytes per sample, otherwise 0.
int planar420SampleDepth(int pixelFormat);

// 0: uploaded as it is (YUV420P, YUVJ420P, NV12, NV16);
// 1: planar 4:2:0 of 9 to 16 bits, repacked by the renderer;
// 2: converted to NV12 on the CPU first;
// 3: cannot be uploaded.
int softwareUploadFor(int pixelFormat);

} // namespace codec
