#pragma once

// The software pixel-format choice that a decoder's format callback falls
// back to.
namespace codec::detail {

// Picks from FFmpeg's offered list (AVPixelFormat values ending with -1;
// callers pass FFmpeg's `const AVPixelFormat *` cast to `const int *`):
// `preferred` when it is not -1 and offered; else the first offered format
// that FFmpeg describes and that is not a hardware format; else the first
// offered. -1 for an empty or null list.
int chooseOfferedFormat(int preferred, const int *offered);

} // namespace codec::detail
