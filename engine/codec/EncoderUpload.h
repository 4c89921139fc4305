#pragma once

#include <string>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;

namespace codec::detail {

// Encoders that take their pictures in GPU memory ("h264_vaapi") need a
// device, a frames context and an upload of every picture. The encode probe
// and both H.264 encoders feed their encoder through this one object, so the
// three agree on how that is done. For every other encoder it does nothing
// and pictures pass as they are.
class EncoderUpload
{
public:
    EncoderUpload();
    ~EncoderUpload();
    EncoderUpload(const EncoderUpload &) = delete;
    EncoderUpload &operator=(const EncoderUpload &) = delete;

    // Whether the FFmpeg encoder of that name takes GPU pictures.
    static bool uploads(const std::string &ffmpegEncoder);

    // On an allocated, configured, not yet opened context whose pixel format
    // is the software format of the pictures (NV12): for an uploading encoder
    // makes the device (through the platform's hardware device hook) and a
    // frames context of the context's size, and hands both to the context,
    // whose pixel format becomes the GPU one. Nothing for other encoders.
    // False with the reason in `error` (when given); nothing is kept then.
    bool prepare(AVCodecContext *context, const std::string &ffmpegEncoder, std::string *error);

    // What to send for `picture`: the picture itself when nothing is
    // uploaded, else a GPU copy carrying its timestamp, picture type and
    // colour tags, valid until the next call or reset(). Null on failure,
    // with the reason in `error` (when given).
    const AVFrame *frameFor(const AVFrame *picture, std::string *error);

    // Whether prepare() set up an upload.
    bool active() const { return m_frames != nullptr; }

    // Frees the device, the frames context and the GPU picture.
    void reset();

private:
    AVBufferRef *m_device = nullptr;
    AVBufferRef *m_frames = nullptr;
    AVFrame *m_hardware = nullptr;
};

} // namespace codec::detail
