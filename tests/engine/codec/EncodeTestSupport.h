#pragma once

#include "engine/codec/FfmpegOwners.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecParameters;

// Pictures and decoding for the H.264 encoder tests.
namespace encodetest {

// An 8-bit 4:2:0 picture (NV12 or YUV420P) of a gradient that moves with
// `index`, with a seeded grain, so encoders meet real detail and motion but
// no scene cut. Limited-range BT.709 tags. Null on allocation failure.
codec::OwnedFrame makePicture(int format, int width, int height, int index);

// The same picture as one tightly packed NV12 buffer with rows of `stride`
// bytes (luma rows, then chroma rows).
std::vector<std::uint8_t> nv12Buffer(int width, int height, int index, std::size_t stride);

// Decodes H.264 packets (parameters may be null for a stream that carries its
// own parameter sets) with FFmpeg's decoder and returns every picture, the
// flushed ones included. `error` receives the first failure.
struct Chunk
{
    const std::uint8_t *data = nullptr;
    int size = 0;
};
std::vector<codec::OwnedFrame> decodeH264(const AVCodecParameters *parameters, const std::vector<Chunk> &chunks,
                                          std::string *error);

// Points the encoder ladder at a folder of its own, with or without a fake
// render node ("renderD128", a plain file), and gives the hardware hooks a
// device factory that counts its calls and makes no device. Both are
// restored when the object goes. One at a time.
class RenderNodeScope
{
public:
    explicit RenderNodeScope(bool withRenderNode);
    ~RenderNodeScope();
    RenderNodeScope(const RenderNodeScope &) = delete;
    RenderNodeScope &operator=(const RenderNodeScope &) = delete;

    // Devices asked for since the scope began.
    int deviceAttempts() const;

private:
    fixtures::TempFolder m_folder;
};

// Runs a program without a shell and returns what it wrote on its standard
// output; empty when it could not run or failed.
std::string runTool(const std::vector<std::string> &arguments);

} // namespace encodetest
