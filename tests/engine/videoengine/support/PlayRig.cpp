#include "tests/engine/videoengine/support/PlayRig.h"

#include "tests/engine/videoengine/support/VideoMedia.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

namespace videotest {

SteppedClock::SteppedClock() : m_clock(kRate, m_wall)
{
    m_clock.adoptReference(clk::ReferenceSource::SteadyClock, kRate);
}

void SteppedClock::advanceMs(std::int64_t ms)
{
    m_wall.advance(ms * kMs);
    m_clock.addRenderedBlock(ms * kRate / 1000);
}

TakingConsumer::TakingConsumer(int depth) : m_queue(std::make_shared<videoengine::SourceFrameQueue>(depth)) {}

void TakingConsumer::tick(std::int64_t nowNs)
{
    const std::vector<videoengine::PendingFrame> pending = m_queue->snapshot();
    const videoengine::PendingFrame *due = nullptr;
    for (const videoengine::PendingFrame &entry : pending) {
        if (entry.presentNs <= nowNs)
            due = &entry;
    }
    if (!due || due->token == m_lastToken)
        return;
    m_lastToken = due->token;
    const codec::VideoFrameRef frame = m_queue->takeForPresentation(due->token);
    if (frame.empty())
        return;
    Shown shown{due->presentNs, frame.presentationNs, -2};
    if (frame.frame->format == 0 /* YUV420P */)
        shown.frameNumber =
            videomedia::frameNumberOf(frame.frame->data[0], frame.frame->linesize[0], frame.frame->width,
                                      frame.frame->height);
    m_shown.push_back(shown);
}

RingReader::RingReader(int rings, int channels, std::uint64_t frames)
{
    for (int i = 0; i < rings; ++i)
        m_rings.push_back(std::make_unique<rt::SpscRing>(channels, frames));
    m_scratch.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
}

std::vector<rt::SpscRing *> RingReader::rings() const
{
    std::vector<rt::SpscRing *> list;
    for (const auto &ring : m_rings)
        list.push_back(ring.get());
    return list;
}

void RingReader::readUntil(std::int64_t startNs, std::int64_t nowNs)
{
    if (!m_draining || nowNs <= startNs)
        return;
    const std::int64_t due = (nowNs - startNs) * kRate / 1'000'000'000;
    std::int64_t wanted = due - m_framesRead;
    while (wanted > 0) {
        const std::uint64_t chunk = std::min<std::uint64_t>(static_cast<std::uint64_t>(wanted), m_scratch[0].size());
        std::vector<float *> planes;
        for (auto &plane : m_scratch)
            planes.push_back(plane.data());
        std::uint64_t got = 0;
        for (std::size_t r = 0; r < m_rings.size(); ++r) {
            const std::uint64_t read = m_rings[r]->read(planes.data(), chunk);
            if (r == 0)
                got = read;
        }
        m_heard.insert(m_heard.end(), m_scratch[0].begin(), m_scratch[0].begin() + static_cast<std::ptrdiff_t>(got));
        // What the rings did not have was heard as silence.
        m_heard.insert(m_heard.end(), chunk - got, 0.0f);
        m_framesRead += static_cast<std::int64_t>(chunk);
        wanted -= static_cast<std::int64_t>(chunk);
    }
}

std::int64_t RingReader::firstLoudSample(float threshold) const
{
    for (std::size_t i = 0; i < m_heard.size(); ++i) {
        if (std::fabs(m_heard[i]) > threshold)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

std::uint64_t RingReader::framesWritten() const
{
    return m_rings.empty() ? 0 : m_rings[0]->writeCount.load();
}

} // namespace videotest
