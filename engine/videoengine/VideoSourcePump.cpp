#include "engine/videoengine/VideoSource.h"

#include "engine/codec/ClassifyFrame.h"
#include "engine/codec/PlaybackVerdict.h"
#include "engine/codec/SoftwareUpload.h"
#include "engine/logging/Log.h"
#include "engine/videoengine/FieldScanChoice.h"
#include "engine/videoengine/FrameRefs.h"
#include "engine/videoengine/FrameSink.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <utility>

namespace videoengine {

namespace {

std::string fileNameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool VideoSource::fail()
{
    m_failed.store(true, std::memory_order_release);
    m_done.store(true, std::memory_order_release);
    return false;
}

bool VideoSource::fail(const std::string &text)
{
    setLastError(text);
    return fail();
}

bool VideoSource::pumpBody(int maxPictures)
{
    if (!m_opened || done())
        return true;
    if (m_decodedEnd) {
        pumpAudioTail();
        return true;
    }

    int pictures = 0;
    for (int step = 0; step < kStepsPerPump; ++step) {
        if (step > 0 && m_yieldRequested.exchange(false, std::memory_order_acq_rel))
            return true;
        if (audioReady())
            return fail();

        if (m_started) {
            if (m_sink->writableFrames() < 1)
                return topUpQueues() ? true : fail();
            if (!m_prefill.empty()) {
                const int limit = maxPictures < 0 ? -1 : maxPictures - pictures;
                pictures += releasePrefill(limit);
                if (maxPictures >= 0 && pictures >= maxPictures)
                    return true;
                continue;
            }
        } else if (m_prefill.size() >= static_cast<std::size_t>(kPrefillPictures)) {
            return true;
        }

        codec::VideoFrameRef picture;
        switch (nextDecodedPicture(picture)) {
        case Next::EndOfStream: {
            bool reached = false;
            return endOfPass(lastMediaNs() + m_frameDurationNs, &reached) ? true : fail();
        }
        case Next::NotReady:
            return true;
        case Next::Failure:
            return fail();
        case Next::Picture:
            break;
        }

        bool reached = false;
        if (!emitOrResolve(std::move(picture), &reached))
            return fail();
        if (m_decodedEnd)
            return true;
        if (reached && maxPictures >= 0 && ++pictures >= maxPictures)
            return true;
    }
    return true;
}

VideoSource::Next VideoSource::nextDecodedPicture(codec::VideoFrameRef &picture)
{
    for (int round = 0; round < kRoundsPerStep; ++round) {
        const int result = m_videoDecoder.receiveFrame(&picture);
        if (result == codec::VideoDecoder::kFrame) {
            if (!holdsPicture(picture)) {
                setLastError("decoded frame reference could not be taken (out of memory)");
                return Next::Failure;
            }
            m_framesDecoded.fetch_add(1, std::memory_order_acq_rel);
            return Next::Picture;
        }
        if (result == codec::VideoDecoder::kError) {
            setLastError(m_videoDecoder.lastError());
            return Next::Failure;
        }
        if (m_decoderDrained)
            return Next::EndOfStream;
        if (!feedDecoder())
            return Next::Failure;
    }
    return Next::NotReady;
}

bool VideoSource::feedDecoder()
{
    if (m_videoDecoder.heldPacketCount() > 0)
        return true;
    if (!m_videoPackets.empty()) {
        AVPacket *packet = m_videoPackets.pop();
        publishVideoDepth();
        const bool sent = m_videoDecoder.sendPacket(packet);
        av_packet_free(&packet);
        if (!sent) {
            setLastError(m_videoDecoder.lastError());
            return false;
        }
        return true;
    }
    if (!m_demuxEnded)
        return demuxStep();
    if (m_videoDecoder.sendEndOfStream())
        m_decoderDrained = true;
    return true;
}

bool VideoSource::demuxStep()
{
    if (!m_demuxer.readPacket(m_readPacket)) {
        if (m_demuxer.atEnd()) {
            m_demuxEnded = true;
            return true;
        }
        setLastError(m_demuxer.lastError());
        return false;
    }
    const int index = m_readPacket->stream_index;
    const bool video = index == m_videoStreamIndex;
    const bool audio = !video && m_audioDecoder.isOpen() && index == m_audioStreamIndex;
    if (!video && !audio) {
        av_packet_unref(m_readPacket);
        return true;
    }
    AVPacket *owned = av_packet_alloc();
    if (!owned) {
        av_packet_unref(m_readPacket);
        setLastError("out of memory queueing a packet");
        return false;
    }
    av_packet_move_ref(owned, m_readPacket);
    if (video) {
        m_videoPackets.push(owned);
        publishVideoDepth();
    } else {
        m_audioPackets.push(owned);
        enforceAudioQueueBound();
    }
    return true;
}

bool VideoSource::queuesSatisfied() const
{
    if (m_videoPackets.bytes() + m_audioPackets.bytes() > kQueueBytesEnough)
        return true;
    return m_videoPackets.hasEnough() && (!m_audioDecoder.isOpen() || m_audioPackets.hasEnough());
}

bool VideoSource::topUpQueues()
{
    for (int read = 0; read < kRoundsPerStep && !m_demuxEnded && !queuesSatisfied(); ++read) {
        if (!demuxStep())
            return false;
    }
    return true;
}

bool VideoSource::emitOrResolve(codec::VideoFrameRef picture, bool *reachedSink)
{
    const std::int64_t m = picture.presentationNs;
    if (m < m_segmentStartNs)
        return true;
    // A clip given a still time ends with it, mid-pass if need be.
    if (m_stillNs > 0 && m_timelineOffsetNs + (m - m_segmentStartNs) >= m_passEndNs) {
        endPlay();
        return true;
    }
    const std::int64_t boundary = m_sections.nextBoundaryNs();
    if (boundary >= 0 && m >= boundary) {
        const timeline::SectionDecision decision = m_sections.advanceTo(m);
        return applyDecision(decision.action, decision.targetNs, m, std::move(picture), reachedSink);
    }
    *reachedSink = emitPicture(std::move(picture));
    return true;
}

bool VideoSource::applyDecision(std::int32_t action, std::int64_t targetNs, std::int64_t m,
                                codec::VideoFrameRef picture, bool *reachedSink)
{
    switch (action) {
    case timeline::SectionDecision::kLoopBack: {
        const std::int64_t loopNs = m_sections.loopEndNs() - m_sections.loopStartNs();
        if (loopNs >= std::max<std::int64_t>(m_frameDurationNs, 1)) {
            m_restarts.fetch_add(1, std::memory_order_acq_rel);
            return repositionTo(targetNs, m);
        }
        // Shorter than a picture: it cannot loop, so it is left.
        const timeline::SectionDecision next = m_sections.continueToNextSection();
        if (next.action == timeline::SectionDecision::kNextSection)
            return repositionTo(next.targetNs, m);
        endPlay();
        return true;
    }
    case timeline::SectionDecision::kNextSection:
        if (targetNs >= 0)
            return repositionTo(targetNs, m);
        *reachedSink = emitPicture(std::move(picture));
        return true;
    case timeline::SectionDecision::kFinished:
        return endOfPass(m, reachedSink);
    default:
        *reachedSink = emitPicture(std::move(picture));
        return true;
    }
}

bool VideoSource::endOfPass(std::int64_t endNs, bool *reachedSink)
{
    if (m_stillNs > 0)
        return continueHold(reachedSink);
    if (!wantsAnotherPass()) {
        endPlay();
        return true;
    }
    if (!m_sections.sections().empty() &&
        m_sections.endPositionNs() - m_sections.startPositionNs() < std::max<std::int64_t>(m_frameDurationNs, 1)) {
        endPlay();
        return true;
    }
    m_sections.reset();
    ++m_passesStarted;
    m_restarts.fetch_add(1, std::memory_order_acq_rel);
    return repositionTo(sectionsStartNs(), endNs);
}

void VideoSource::resetHoldCapture()
{
    m_holdCandidateCount = 0;
    m_holdArmed = true;
    m_holdCandidate.reset();
}

bool VideoSource::repositionTo(std::int64_t targetNs, std::int64_t endNs)
{
    resetHoldCapture();
    m_timelineOffsetNs += std::max<std::int64_t>(0, endNs - m_segmentStartNs);
    m_segmentStartNs = targetNs;
    if (!seekDemuxer(targetNs)) {
        setLastError(m_demuxer.lastError());
        return false;
    }
    flushAtSeam(targetNs);
    return true;
}

void VideoSource::flushAtSeam(std::int64_t targetNs)
{
    m_videoDecoder.flush();
    m_videoPackets.clear();
    publishVideoDepth();
    m_demuxEnded = false;
    m_decoderDrained = false;
    resetAudioAtSeam(targetNs);
    if (m_audioDecoder.isOpen())
        m_seams.fetch_add(1, std::memory_order_acq_rel);
}

bool VideoSource::continueHold(bool *reachedSink)
{
    const std::int64_t last = lastMediaNs();
    const std::int64_t endNs = m_timelineOffsetNs + last - m_segmentStartNs + m_frameDurationNs;
    if (endNs >= m_stillNs) {
        endPlay();
        return true;
    }
    if (!holdsPicture(m_holdPicture)) {
        if (m_holdArmed && m_holdCandidateCount == 1)
            m_holdPicture = std::move(m_holdCandidate);
        if (!holdsPicture(m_holdPicture)) {
            // A clip (or a still after a seek): play it again until the time is out.
            m_sections.reset();
            return repositionTo(sectionsStartNs(), last + m_frameDurationNs);
        }
    }
    m_sections.reset();
    m_timelineOffsetNs += std::max<std::int64_t>(0, m_frameDurationNs + last - m_segmentStartNs);
    m_segmentStartNs = sectionsStartNs();
    *reachedSink = emitPicture(sharePicture(m_holdPicture));
    return true;
}

void VideoSource::endPlay()
{
    m_decodedEnd = true;
    m_tailStallSinceMs = 0;
    if (audioTailDrained())
        m_done.store(true, std::memory_order_release);
    reportPictureFinal();
}

void VideoSource::reportPictureFinal()
{
    if (!m_decodedEnd || !m_started || !m_prefill.empty() || m_pictureFinalReported)
        return;
    m_pictureFinalReported = true;
    if (m_onPictureEnding)
        m_onPictureEnding();
}

int VideoSource::releasePrefill(int limit)
{
    int released = 0;
    while (!m_prefill.empty() && (limit < 0 || released < limit) && m_sink->writableFrames() > 0) {
        Prefilled entry = std::move(m_prefill.front());
        m_prefill.pop_front();
        pushStarted(std::move(entry.frame), entry.relativeNs);
        ++released;
    }
    if (m_prefill.empty())
        reportPictureFinal();
    return released;
}

void VideoSource::pushStarted(codec::VideoFrameRef picture, std::int64_t relativeNs)
{
    const std::int64_t dueNs = m_startClockNs + relativeNs;
    picture.timelineNs = dueNs;
    m_framesEmitted.fetch_add(1, std::memory_order_acq_rel);
    m_pictureEndsAtNs.store(dueNs + m_frameDurationNs, std::memory_order_release);
    m_lastPicture = sharePicture(picture);
    m_sink->push(std::move(picture), dueNs);
}

void VideoSource::noteFirstFrame(const codec::VideoFrameRef &picture)
{
    m_firstFrameNoted = true;
    codec::PlaybackVerdict verdict = codec::classifyFrame(picture, m_videoDecoder);
    if (m_isStill)
        codec::markStill(verdict);
    m_playbackPath = verdict.path;
    const std::string profile = verdict.profile.empty() ? std::string() : " " + verdict.profile;
    logging::logf(logging::Level::Info, "videoengine", "decode path: \"%s\" %s%s %s %dx%d -> %s (%s)",
                  fileNameOf(m_path).c_str(), verdict.codec.c_str(), profile.c_str(), verdict.pixelFormat.c_str(),
                  verdict.width, verdict.height, codec::playbackPathName(verdict.path), verdict.detail.c_str());
}

bool VideoSource::emitPicture(codec::VideoFrameRef picture)
{
    if (!m_firstFrameNoted)
        noteFirstFrame(picture);
    if (m_isStill && codec::softwareUploadFor(picture.frame->format) == 2) {
        codec::VideoFrameRef converted;
        if (m_stillConverter.toNv12Frame(picture, converted))
            picture = std::move(converted);
    }
    const FieldScanChoice scan = resolveFieldScan(Deinterlace::Auto, picture.frame->interlaced_frame != 0,
                                                  picture.frame->top_field_first != 0, m_frameDurationNs);
    picture.fieldScan = scan.scan;

    const std::int64_t m = picture.presentationNs;
    const std::int64_t relativeNs = m_timelineOffsetNs + (m - m_segmentStartNs);
    m_lastMediaNs.store(m, std::memory_order_release);

    if (m_stillNs > 0) {
        if (!holdsPicture(m_holdPicture)) {
            ++m_holdCandidateCount;
            m_holdCandidate = sharePicture(picture);
        }
        // A held picture's presented spans advance with the hold time.
        picture.presentationNs = relativeNs;
    }

    bool reached = false;
    if (m_started) {
        pushStarted(std::move(picture), relativeNs);
        reached = true;
    } else {
        m_prefill.push_back(Prefilled{std::move(picture), relativeNs});
    }
    noteFirstFrameReady();
    return reached;
}

} // namespace videoengine
