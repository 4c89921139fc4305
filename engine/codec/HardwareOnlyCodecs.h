#pragma once

struct AVFormatContext;

// HEVC is decoded in hardware only. Stream discovery would otherwise open a
// software HEVC decoder just to learn the picture format, so discovery is
// kept away from it and the format is read from the parameter sets instead.
namespace codec {

// True for the codecs decoded in hardware only (HEVC).
bool codecNeedsHardware(int codecId);

namespace detail {

// Narrows the codecs FFmpeg may open during stream discovery to every
// decoder except the hardware-only ones, within any allow list the context
// already carries. Nothing for a null context.
void keepHardwareOnlyDecodersOutOfDiscovery(AVFormatContext *formatContext);

// Sets the pixel format of hardware-only streams that discovery left unknown
// from the sequence parameter set in their extradata (stays unknown when
// none parses). Nothing for a null context.
void fillHardwareOnlyStreamFormats(AVFormatContext *formatContext);

} // namespace detail
} // namespace codec
