#include "tests/engine/videoengine/support/TestFrames.h"

#include "tests/engine/videoengine/support/VideoMedia.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>

namespace videotest {

codec::VideoFrameRef makeFrame(std::int64_t mediaNs, std::int64_t fieldDurationNs)
{
    AVFrame *frame = av_frame_alloc();
    frame->format = 0; // AV_PIX_FMT_YUV420P
    frame->width = 16;
    frame->height = 16;
    av_frame_get_buffer(frame, 0);
    for (int plane = 0; plane < 3; ++plane)
        std::memset(frame->data[plane], 128, static_cast<std::size_t>(frame->linesize[plane]) * (plane ? 8 : 16));
    codec::VideoFrameRef ref;
    ref.adopt(frame);
    av_frame_free(&frame);
    ref.presentationNs = mediaNs;
    ref.timelineNs = mediaNs;
    if (fieldDurationNs > 0) {
        ref.fieldScan.mode = codec::FieldScan::Mode::Adaptive;
        ref.fieldScan.fieldDurationNs = fieldDurationNs;
    }
    return ref;
}

bool samePicture(const codec::VideoFrameRef &a, const codec::VideoFrameRef &b)
{
    return a.frame && b.frame && a.frame->buf[0] && b.frame->buf[0] && a.frame->buf[0]->buffer == b.frame->buf[0]->buffer;
}

void RecordingSink::push(codec::VideoFrameRef frame, std::int64_t ptsNs)
{
    Push push{ptsNs, frame.presentationNs, frame.timelineNs, -2};
    std::lock_guard lock(m_mutex);
    if (m_readFrameNumbers && frame.frame && frame.frame->format == 0)
        push.frameNumber = videomedia::frameNumberOf(frame.frame->data[0], frame.frame->linesize[0], frame.frame->width,
                                                     frame.frame->height);
    m_pushes.push_back(push);
}

void RecordingSink::flush()
{
    std::lock_guard lock(m_mutex);
    ++m_flushes;
}

std::int32_t RecordingSink::writableFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_writable;
}

bool RecordingSink::consuming() const
{
    std::lock_guard lock(m_mutex);
    return m_consuming;
}

void RecordingSink::setCapacity(int frames)
{
    std::lock_guard lock(m_mutex);
    m_capacities.push_back(frames);
}

void RecordingSink::setWritable(std::int32_t writable)
{
    std::lock_guard lock(m_mutex);
    m_writable = writable;
}

void RecordingSink::setReadFrameNumbers(bool on)
{
    std::lock_guard lock(m_mutex);
    m_readFrameNumbers = on;
}

std::vector<RecordingSink::Push> RecordingSink::pushes() const
{
    std::lock_guard lock(m_mutex);
    return m_pushes;
}

std::vector<int> RecordingSink::capacities() const
{
    std::lock_guard lock(m_mutex);
    return m_capacities;
}

int RecordingSink::flushes() const
{
    std::lock_guard lock(m_mutex);
    return m_flushes;
}

} // namespace videotest
