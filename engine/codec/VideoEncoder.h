#pragma once

#include "engine/codec/EncoderUpload.h"
#include "engine/codec/VideoEncoderTypes.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace gpu {
struct NativeDevice;
}

namespace codec {

// Turns pictures produced one by one into H.264 access units as they come,
// with the settings of a live output: no B-frames, low delay, one key frame
// per second unless told otherwise. The encoder is chosen with the ladder and
// the encode probe; encoderName() and fallbackReason() tell which one opened
// and why earlier ones were passed over.
//
// Pictures arrive as NV12 in memory (encode). Surface mode, where the caller
// renders into the encoder's own GPU pictures, has no path on this platform:
// openOnDevice refuses after its checks.
//
// Calling order: open; encode pictures with increasing timestamps; drain
// once; then close or open again. One thread owns an encoder; any thread may
// read lastError(). Nothing throws: failures return false with the text in
// lastError(), and the encoder stays usable after a failed encode.
class VideoEncoder
{
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;

    bool open(const VideoEncoderConfig &config);
    bool openOnDevice(const VideoEncoderConfig &config, const gpu::NativeDevice &device);
    void close();

    bool isOpen() const { return m_context != nullptr; }
    bool isSurfaceMode() const { return m_surfaceMode; }
    bool isHardware() const { return m_hardware; }
    SourcePixels inputLayout() const { return m_inputLayout; }
    const std::string &encoderName() const { return m_encoderName; }
    const std::string &fallbackReason() const { return m_fallbackReason; }
    std::string lastError() const;

    // Encodes one picture: the luma plane at `data` and the chroma plane at
    // `data` + stride * height. `out` is emptied first; it may stay empty
    // while the encoder holds the picture back.
    bool encode(const std::uint8_t *data, SourcePixels layout, int width, int height, std::size_t stride,
                std::int64_t ptsNs, bool keyframe, EncodedUnit *out);

    bool acquireSurface(EncodeSurface *out);
    bool encodeSurface(EncodeSurface &surface, std::int64_t ptsNs, bool keyframe, EncodedUnit *out);
    void releaseSurface(EncodeSurface &surface);

    // Ends the stream: every packet still held becomes its own unit. A second
    // call does nothing and succeeds.
    bool drain(std::vector<EncodedUnit> *out);

private:
    bool checkConfig(const VideoEncoderConfig &config);
    bool tryRung(const std::string &rung);
    bool sendAndCollect(AVFrame *frame, std::int64_t ptsNs, bool keyframe, EncodedUnit *out);
    bool fail(std::string text);
    void setError(std::string text);

    AVCodecContext *m_context = nullptr;
    AVFrame *m_staging = nullptr;
    AVPacket *m_packet = nullptr;
    VideoEncoderConfig m_config;
    SourcePixels m_inputLayout = SourcePixels::Nv12;
    bool m_hardware = false;
    std::string m_encoderName;
    mutable std::mutex m_errorLock;
    std::string m_lastError; // behind m_errorLock
    std::string m_fallbackReason;
    bool m_surfaceMode = false;
    bool m_drained = false;
    detail::EncoderUpload m_upload;
};

} // namespace codec
