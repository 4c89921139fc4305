#pragma once

namespace codec {
class VideoFrameRef;
}

// Small helpers on decoded picture references, kept out of the headers so
// that FFmpeg's stay in the .cpp files.
namespace videoengine {

// A reference holds a picture when it has a frame with a data buffer
// (hardware frames have no data[0], but always a buffer).
bool holdsPicture(const codec::VideoFrameRef &frame);

// A second reference to the same picture with the same times and field
// scan; no pixels are copied. Empty when `frame` is empty or the reference
// cannot be taken.
codec::VideoFrameRef sharePicture(const codec::VideoFrameRef &frame);

} // namespace videoengine
