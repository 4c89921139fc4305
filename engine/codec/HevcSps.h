#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reading the picture format of an HEVC stream from its sequence parameter
// set, so that no software decoder has to be opened to learn it. The bytes
// come from the file: every read is bounds-checked and a short or odd unit
// simply gives no format.
namespace codec::detail {

// The raw byte sequence payload of a NAL unit: each 0x03 that follows two or
// more zero bytes is an emulation-prevention byte and is dropped.
std::vector<std::uint8_t> hevcRbsp(const std::uint8_t *bytes, std::size_t size);

// FFmpeg pixel format (AVPixelFormat value) of one sequence parameter set
// NAL unit, header included; -1 when the unit is not one or does not parse.
int hevcSpsPixelFormat(const std::uint8_t *nal, std::size_t size);

// The pixel format named by the first sequence parameter set in codec
// extradata, either a decoder configuration record or an Annex B byte
// stream; -1 when none gives a format.
int hevcExtradataPixelFormat(const std::uint8_t *data, std::size_t size);

} // namespace codec::detail
