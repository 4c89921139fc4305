#pragma once

struct AVFormatContext;

// Whether a stream is a still picture: decoded once and uploaded once rather
// than played.
namespace codec {

// MJPEG, PNG, BMP, TIFF and WebP. Not GIF: a GIF is usually animated.
bool isStillImageCodec(int codecId);

// Whether stream `streamIndex` of the open container is a still picture: a
// still codec read by the image demuxer or a single-image pipe reader, or
// declaring exactly one frame. False for a null context or a bad index.
bool isStillImage(const AVFormatContext *context, int streamIndex);

} // namespace codec
