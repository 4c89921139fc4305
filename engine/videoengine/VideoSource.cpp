#include "engine/videoengine/VideoSource.h"

#include "engine/codec/StillImage.h"
#include "engine/codec/StreamInfo.h"
#include "engine/videoengine/FrameRefs.h"
#include "engine/videoengine/FrameSink.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

namespace videoengine {

VideoSource::VideoSource() = default;

VideoSource::~VideoSource()
{
    close();
}

bool VideoSource::open(const VideoSourceConfig &config, FrameSink &sink)
{
    close();
    m_sink = &sink;
    m_onPictureEnding = config.onPictureEnding;
    m_onFirstFrame = config.onFirstFrame;
    m_passes = config.passes == 0 ? 1 : config.passes;
    m_passesStarted = 1;

    const auto failOpen = [this](std::string text) {
        close();
        setLastError(text);
        return false;
    };

    if (!m_demuxer.open(config.path))
        return failOpen(m_demuxer.lastError());
    const codec::StreamInfo &video = m_demuxer.videoStream();
    if (video.index < 0)
        return failOpen("no video stream in " + config.path);
    AVFormatContext *context = m_demuxer.formatContext();
    const auto preference =
        config.hardwareDecode ? codec::HardwarePreference::Auto : codec::HardwarePreference::Software;
    if (!m_videoDecoder.open(context, video, preference, false))
        return failOpen(m_videoDecoder.lastError());

    m_path = config.path;
    m_videoDecoderName = m_videoDecoder.decoderName();
    m_hardwareAcceleratorName = m_videoDecoder.hardwareAcceleratorName();
    m_readPacket = av_packet_alloc();
    if (!m_readPacket)
        return failOpen("out of memory allocating a packet");

    m_videoStreamIndex = video.index;
    m_isStill = codec::isStillImage(context, video.index);
    const AVRational timeBase = context->streams[video.index]->time_base;
    m_videoPackets.setTimeBase(timeBase.num, timeBase.den);
    m_durationNs = config.durationNs >= 1 ? config.durationNs : m_demuxer.durationNs();
    m_frameDurationNs = video.frameRate > 0.0 ? static_cast<std::int64_t>(std::llround(1e9 / video.frameRate)) : 0;
    m_videoWidth = video.width;
    m_videoHeight = video.height;

    setUpAudio(config);

    m_sections.setCues(config.cues, m_durationNs);
    if (m_sections.sections().empty()) {
        m_playStartNs = 0;
        m_playEndNs = m_durationNs;
    } else {
        m_playStartNs = m_sections.startPositionNs();
        m_playEndNs = m_sections.endPositionNs();
    }

    m_stillNs = std::max<std::int64_t>(config.stillNs, 0);
    if (m_stillNs > 0) {
        m_passes = 1;
        m_playStartNs = 0;
        m_playEndNs = m_stillNs;
        if (m_frameDurationNs <= 0)
            m_frameDurationNs = kStillFrameDurationNs;
    }

    if (m_stillNs > 0) {
        const std::int64_t step = std::max<std::int64_t>(m_frameDurationNs, 1);
        m_passEndNs = (m_stillNs + step - 1) / step * step;
    } else {
        std::int64_t streamNs = video.durationNs > 0 ? video.durationNs : m_durationNs;
        if (streamNs < 1)
            streamNs = m_playEndNs;
        if (streamNs <= m_playEndNs) {
            m_passEndNs = streamNs;
        } else if (video.frameRate > 0.0) {
            const double pictures = std::ceil(video.frameRate * static_cast<double>(m_playEndNs) / 1e9 - 1e-6);
            m_passEndNs = std::min<std::int64_t>(streamNs, std::llround(pictures * 1e9 / video.frameRate));
        } else {
            m_passEndNs = m_playEndNs;
        }
    }

    const std::int64_t startNs = sectionsStartNs();
    m_segmentStartNs = startNs;
    m_lastMediaNs.store(startNs, std::memory_order_release);
    if (startNs != 0) {
        if (!seekDemuxer(startNs))
            return failOpen(m_demuxer.lastError());
        if (m_audioDecoder.isOpen())
            m_audioDecoder.discardBefore(startNs);
    }
    m_opened = true;
    return true;
}

void VideoSource::close()
{
    m_prefill.clear();
    m_holdCandidate.reset();
    m_holdPicture.reset();
    m_lastPicture.reset();
    m_videoPackets.clear();
    m_videoPackets.setTimeBase(0, 1);
    m_audioPackets.clear();
    m_audioPackets.setTimeBase(0, 1);
    m_videoDecoder.close();
    m_audioDecoder.close();
    m_demuxer.close();
    av_packet_free(&m_readPacket);
    m_rings.reset({});

    m_path.clear();
    m_videoDecoderName.clear();
    m_hardwareAcceleratorName.clear();
    m_playbackPath = codec::PlaybackPath::Unknown;
    m_firstFrameNoted = false;
    m_sections = timeline::SectionPolicy{};
    m_sink = nullptr;
    m_demuxEnded = false;
    m_videoStreamIndex = -1;
    m_isStill = false;
    m_durationNs = 0;
    m_frameDurationNs = 0;
    m_passes = 1;
    m_passesStarted = 1;
    m_playStartNs = 0;
    m_playEndNs = 0;
    m_passEndNs = 0;
    m_stillNs = 0;

    m_audioStreamIndex = -1;
    m_audioStreamStart = 0;
    m_audioFinishSent = false;
    m_audioGateOpen.store(true, std::memory_order_release);
    m_primeAtNs.store(-1, std::memory_order_release);
    m_muteUntilNs.store(0, std::memory_order_release);
    m_stopAtNs.store(-1, std::memory_order_release);
    m_clearMuteRequested.store(false, std::memory_order_release);
    m_silenceFrames = 0;
    m_silence.clear();
    m_silencePlanes.clear();
    m_hasAudioStream = false;
    m_tailStallSinceMs = 0;
    m_discardedAudioFrames = 0;

    m_videoWidth = 0;
    m_videoHeight = 0;
    m_opened = false;
    m_started = false;
    m_paused = false;
    m_decoderDrained = false;
    m_decodedEnd = false;
    m_pictureFinalReported = false;
    m_onPictureEnding = nullptr;
    m_onFirstFrame = nullptr;
    m_firstFrameReady.store(false, std::memory_order_release);
    m_yieldRequested.store(false, std::memory_order_release);

    m_startClockNs = 0;
    m_timelineOffsetNs = 0;
    m_segmentStartNs = 0;
    m_pausedAtNs = 0;
    m_lastMediaNs.store(0, std::memory_order_release);
    m_framesEmitted.store(0, std::memory_order_release);
    m_framesDecoded.store(0, std::memory_order_release);
    m_holdCandidateCount = 0;
    m_holdArmed = true;

    m_restarts.store(0, std::memory_order_release);
    m_done.store(false, std::memory_order_release);
    m_pictureEndsAtNs.store(0, std::memory_order_release);
    m_failed.store(false, std::memory_order_release);
    setLastError({});
    m_seams.store(0, std::memory_order_release);
    m_videoPacketsQueued.store(0, std::memory_order_release);
    m_audioFramesWritten.store(0, std::memory_order_release);
    m_audioFramesDropped.store(0, std::memory_order_release);
    m_audioFramesPending.store(0, std::memory_order_release);
    m_audioPacketsQueued.store(0, std::memory_order_release);
    m_audioQueueMs.store(0, std::memory_order_release);
    m_audioDiscardedFrames.store(0, std::memory_order_release);
}

void VideoSource::start(std::int64_t clockNs)
{
    if (!m_opened || m_started)
        return;
    m_startClockNs = clockNs;
    m_started = true;
    m_paused = false;
    releasePrefill(-1);
}

void VideoSource::pause(std::int64_t clockNs)
{
    if (!m_opened || !m_started || m_paused)
        return;
    m_paused = true;
    m_pausedAtNs = clockNs;
}

void VideoSource::resume(std::int64_t clockNs)
{
    if (!m_opened || !m_paused)
        return;
    m_startClockNs += clockNs - m_pausedAtNs;
    m_paused = false;
}

bool VideoSource::seek(std::int64_t mediaNs, std::int64_t clockNs)
{
    if (!m_opened)
        return false;
    m_prefill.clear();
    m_firstFrameReady.store(false, std::memory_order_release);
    m_sink->flush();
    m_holdCandidateCount = 0;
    m_holdArmed = false;
    m_holdCandidate.reset();
    m_holdPicture.reset();
    m_lastPicture.reset();

    if (!seekDemuxer(mediaNs)) {
        setLastError(m_demuxer.lastError());
        return false;
    }
    flushAtSeam(mediaNs);
    m_done.store(false, std::memory_order_release);
    m_failed.store(false, std::memory_order_release);
    m_decodedEnd = false;
    m_pictureFinalReported = false;
    m_pictureEndsAtNs.store(0, std::memory_order_release);
    m_tailStallSinceMs = 0;
    m_sections.setCurrentSectionForPosition(mediaNs);
    m_segmentStartNs = mediaNs;
    m_lastMediaNs.store(mediaNs, std::memory_order_release);
    m_timelineOffsetNs = 0;
    m_startClockNs = clockNs;
    if (m_paused)
        m_pausedAtNs = clockNs;
    return true;
}

void VideoSource::rearm()
{
    if (!m_opened)
        return;
    m_started = false;
    m_paused = false;
    m_pausedAtNs = 0;
}

void VideoSource::setPassesStarted(int n)
{
    m_passesStarted = std::max(n, 1);
}

bool VideoSource::wantsAnotherPass() const
{
    return m_passes < 0 || m_passesStarted < m_passes;
}

bool VideoSource::continueToNextSection()
{
    if (!m_opened)
        return false;
    const timeline::SectionDecision decision = m_sections.continueToNextSection();
    if (decision.action != timeline::SectionDecision::kNextSection)
        return false;
    return repositionTo(decision.targetNs, lastMediaNs() + m_frameDurationNs);
}

bool VideoSource::repushLastPicture(std::int64_t clockNs)
{
    if (!m_opened || !m_started || !holdsPicture(m_lastPicture))
        return false;
    codec::VideoFrameRef again = sharePicture(m_lastPicture);
    if (!holdsPicture(again))
        return false;
    again.timelineNs = clockNs;
    m_sink->push(std::move(again), clockNs);
    return true;
}

bool VideoSource::pump()
{
    if (m_paused)
        return true;
    return pumpBody(-1);
}

bool VideoSource::pumpWhilePaused()
{
    return pumpBody(1);
}

void VideoSource::noteFirstFrameReady()
{
    if (!m_firstFrameReady.exchange(true, std::memory_order_acq_rel) && m_onFirstFrame)
        m_onFirstFrame();
}

void VideoSource::setSteadyClock(rt::RingFanout::NowFn now)
{
    m_steadyNow = now;
    m_rings.setClock(now);
}

std::string VideoSource::lastError() const
{
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

void VideoSource::setLastError(const std::string &text)
{
    std::lock_guard lock(m_errorMutex);
    m_lastError = text;
}

VideoSource::Counters VideoSource::counters() const
{
    constexpr auto acquire = std::memory_order_acquire;
    Counters counters;
    counters.framesEmitted = m_framesEmitted.load(acquire);
    counters.framesDecoded = m_framesDecoded.load(acquire);
    counters.restarts = m_restarts.load(acquire);
    counters.seams = m_seams.load(acquire);
    counters.videoPacketsQueued = m_videoPacketsQueued.load(acquire);
    counters.audioFramesWritten = m_audioFramesWritten.load(acquire);
    counters.audioFramesDropped = m_audioFramesDropped.load(acquire);
    counters.audioFramesPending = m_audioFramesPending.load(acquire);
    counters.audioPacketsQueued = m_audioPacketsQueued.load(acquire);
    counters.audioQueueMs = m_audioQueueMs.load(acquire);
    counters.audioDiscardedFrames = m_audioDiscardedFrames.load(acquire);
    return counters;
}

std::int64_t VideoSource::sectionsStartNs() const
{
    return m_sections.startPositionNs();
}

bool VideoSource::seekDemuxer(std::int64_t targetNs)
{
    return m_demuxer.seek(std::max<std::int64_t>(targetNs - m_audioDecoder.seekBackoffNs(), 0));
}

void VideoSource::publishVideoDepth()
{
    m_videoPacketsQueued.store(static_cast<std::int64_t>(m_videoPackets.size()), std::memory_order_release);
}

} // namespace videoengine
