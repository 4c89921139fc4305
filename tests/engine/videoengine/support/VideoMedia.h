#pragma once

#include <cstdint>
#include <string>

// Media for the video engine's tests, written on the spot with FFmpeg's
// libraries, so every picture and every sample is known exactly:
//
//   - each picture carries its frame number as a row of 16 black or white
//     blocks (most significant bit first) on a grey ground, and the picture
//     at the flash time is white all over;
//   - the sound is digital silence but for a 1 kHz tone of half scale that
//     starts at the flash time, on the first sample of that picture.
//
// Plain C++; nothing here throws.
namespace videomedia {

enum class VideoCodec {
    H264,            // libx264, 4:2:0, untagged colour (limited range)
    Mpeg2Interlaced, // MPEG-2 coded as interlaced pictures, top field first
};

struct ClipSpec
{
    VideoCodec codec = VideoCodec::H264;
    int width = 320;
    int height = 240;
    int framesPerSecond = 25;
    std::int64_t durationMs = 10'000;
    bool audio = true;                // AAC, 48 kHz stereo
    std::int64_t flashAtMs = 2'000;   // negative: no flash and no beep
    std::int64_t beepMs = 200;
};

// Writes an MP4 file. False with the reason in `*error` when given.
bool writeClip(const std::string &path, const ClipSpec &spec, std::string *error = nullptr);

// One solid colour per whole second (red, green, blue, white, then again),
// BT.709 limited range and tagged so, under a 1 kHz stereo tone of constant
// level for the whole clip: a picture's colour tells the second it belongs
// to from anywhere on the screen.
struct ColourClipSpec
{
    int width = 1280;
    int height = 720;
    int framesPerSecond = 25;
    int seconds = 4;
    double toneDbfs = -6.0;
};
bool writeColourClip(const std::string &path, const ColourClipSpec &spec, std::string *error = nullptr);
// The colour of second `n` of a colour clip as 8-bit RGB.
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};
Rgb colourOfSecond(int n);

// A single PNG picture.
bool writePng(const std::string &path, int width, int height, std::string *error = nullptr);

// A WAV file of silence with no video stream.
bool writeAudioOnly(const std::string &path, std::int64_t durationMs, std::string *error = nullptr);

// The frame number a picture of writeClip carries (its 16 blocks read from
// the luma plane of an 8-bit YUV picture); -1 when the picture is white.
int frameNumberOf(const std::uint8_t *luma, int lumaStride, int width, int height);

} // namespace videomedia
