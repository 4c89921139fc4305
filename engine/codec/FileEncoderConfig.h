#pragma once

#include <cstdint>

struct AVFrame;

namespace codec {

// A rational number as FFmpeg writes time bases, rates and aspect ratios.
struct Rational
{
    std::int32_t num = 0;
    std::int32_t den = 1;
};

namespace detail {

// The colour description of a picture, as FFmpeg's colour enumeration values.
// Primaries, transfer and matrix are the code points of the H.264 VUI and pass
// unchanged into the bitstream.
struct ColorTags
{
    std::int32_t range = 0;     // AVColorRange
    std::int32_t matrix = 2;    // AVColorSpace (2: unspecified)
    std::int32_t primaries = 2; // AVColorPrimaries
    std::int32_t transfer = 2;  // AVColorTransferCharacteristic
};

// The colour tags of a decoded picture.
ColorTags colorTagsOf(const AVFrame &frame);

// How FileVideoEncoder encodes one source video.
struct FileEncoderConfig
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    Rational timeBase{1, 1};  // of the pictures' timestamps; also the encoder's
    Rational frameRate{0, 1}; // frames per second, for the key frame interval
    std::int64_t bitRate = 0; // bits per second, when quality is 0 or less
    double quality = 0.0;     // constant quality in (0, 1); 0 or less: bit-rate mode
    ColorTags colorTags;
    Rational sampleAspect{0, 1}; // tagged only when both terms are positive
};

} // namespace detail
} // namespace codec
