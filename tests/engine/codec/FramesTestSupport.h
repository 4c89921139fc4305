#pragma once

#include <cstdint>

struct AVFrame;
struct AVBufferRef;

// Frames built in memory for the conversion and classification tests.
namespace framestest {

// A software frame with its own buffers, every plane filled with a
// pattern that differs by plane, row and column. Null on failure; the caller
// frees it with av_frame_free.
AVFrame *makeSoftwareFrame(int format, int width, int height, int colorRange = 1 /* MPEG */,
                           int colorSpace = 2 /* unspecified */);

// A frame that looks like a VAAPI surface: a hardware frames context (never
// initialised, so nothing may use it beyond reading its fields), a buffer,
// and in data[3] a surface id that is not a valid address. Anything that
// read through data[3] would crash.
class FakeHardwareFrame
{
public:
    FakeHardwareFrame(int width, int height, int softwareFormat);
    ~FakeHardwareFrame();
    FakeHardwareFrame(const FakeHardwareFrame &) = delete;
    FakeHardwareFrame &operator=(const FakeHardwareFrame &) = delete;

    AVFrame *frame() const { return m_frame; }

private:
    AVBufferRef *m_device = nullptr;
    AVBufferRef *m_frames = nullptr;
    AVFrame *m_frame = nullptr;
};

} // namespace framestest
