#pragma once

#include "engine/codec/Demuxer.h"
#include "engine/codec/PlaybackPath.h"
#include "engine/codec/SwsFallback.h"
#include "engine/codec/AudioStreamDecoder.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/rt/RingFanout.h"
#include "engine/timeline/SectionPolicy.h"
#include "engine/videoengine/PacketQueue.h"
#include "engine/videoengine/VideoSourceConfig.h"
#include "engine/workpool/Pumpable.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct AVPacket;

namespace videoengine {

class FrameSink;

// Plays one media file (a clip or a still picture) into a frame sink and its
// sound into the rings of the buses it plays on. Every picture is stamped
// with the media-clock time at which it is due; loops, section jumps and
// whole-clip passes keep that timeline without a gap, and a still (or a clip
// given a still time) is held for exactly that long.
//
// A decode pool pumps it; each pump does a bounded amount of work. Its owner
// drives it (start, pause, seek, the audio gate) only while no worker pumps
// it, except setAudioRunning() and requestYield(), and reads the counters and
// the end state (done, failed, restarts, pictureEndsAtNs, lastMediaNs,
// lastError) at any time.
class VideoSource final : public workpool::Pumpable
{
public:
    struct Prefilled
    {
        codec::VideoFrameRef frame;
        std::int64_t relativeNs = 0;
    };

    // What the owner's inspector shows; every field may be read while pumped.
    struct Counters
    {
        std::uint64_t framesEmitted = 0;
        std::uint64_t framesDecoded = 0;
        std::uint64_t restarts = 0;
        std::uint64_t seams = 0;
        std::int64_t videoPacketsQueued = 0;
        std::uint64_t audioFramesWritten = 0;
        std::uint64_t audioFramesDropped = 0;
        std::uint64_t audioFramesPending = 0;
        std::int64_t audioPacketsQueued = 0;
        std::int64_t audioQueueMs = 0;
        std::uint64_t audioDiscardedFrames = 0;
    };

    static constexpr int kStepsPerPump = 64;
    static constexpr int kRoundsPerStep = 64;
    static constexpr int kPrefillPictures = 3;
    static constexpr std::int64_t kQueueBytesEnough = 15 * 1024 * 1024;
    static constexpr double kAudioQueueSeconds = 2.0;
    static constexpr std::int64_t kTailGiveUpMs = 500;
    static constexpr std::int64_t kStillFrameDurationNs = 40'000'000;

    VideoSource();
    ~VideoSource() override;

    VideoSource(const VideoSource &) = delete;
    VideoSource &operator=(const VideoSource &) = delete;

    // False with lastError() set. The sink must outlive the open source.
    bool open(const VideoSourceConfig &config, FrameSink &sink);
    void close();
    void attachAudioRings(const std::vector<rt::SpscRing *> &rings);

    void start(std::int64_t clockNs);
    void pause(std::int64_t clockNs);
    void resume(std::int64_t clockNs);
    bool seek(std::int64_t mediaNs, std::int64_t clockNs);
    // Back to opened but not started: the next start anchors the clock again.
    void rearm();
    void setPassesStarted(int n);
    bool wantsAnotherPass() const;
    bool continueToNextSection();
    bool repushLastPicture(std::int64_t clockNs);

    // The audio gate; safe while pumped.
    void setAudioRunning(bool on, std::int64_t primeAtNs, std::int64_t untilNs);
    // Makes a running pump return at its next step; safe while pumped.
    void requestYield() { m_yieldRequested.store(true, std::memory_order_release); }

    bool pump() override;
    // At most one picture, also while paused: a paused or cued source keeps
    // showing its picture.
    bool pumpWhilePaused();

    codec::PlaybackPath playbackPath() const { return m_playbackPath; }
    void noteFirstFrameReady();

    // The steady clock (milliseconds are derived from it) that the audio
    // tail and the rings' stall detection measure with; tests step their own.
    void setSteadyClock(rt::RingFanout::NowFn now);

    // Read while parked.
    bool isOpened() const { return m_opened; }
    bool isStarted() const { return m_started; }
    bool isPaused() const { return m_paused; }
    bool decodedEnd() const { return m_decodedEnd; }
    bool isStill() const { return m_isStill; }
    std::int64_t frameDurationNs() const { return m_frameDurationNs; }
    std::int64_t durationNs() const { return m_durationNs; }
    std::int32_t passes() const { return m_passes; }
    std::int32_t passesStarted() const { return m_passesStarted; }
    std::int64_t playStartNs() const { return m_playStartNs; }
    std::int64_t playEndNs() const { return m_playEndNs; }
    std::int64_t passEndNs() const { return m_passEndNs; }
    const timeline::SectionPolicy &sections() const { return m_sections; }
    std::int32_t videoWidth() const { return m_videoWidth; }
    std::int32_t videoHeight() const { return m_videoHeight; }
    bool hasAudioStream() const { return m_hasAudioStream; }
    bool audioDecoderOpen() const { return m_audioDecoder.isOpen(); }

    // Read at any time.
    bool done() const { return m_done.load(std::memory_order_acquire); }
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    bool firstFrameReady() const { return m_firstFrameReady.load(std::memory_order_acquire); }
    bool audioGateOpen() const { return m_audioGateOpen.load(std::memory_order_acquire); }
    std::int64_t pictureEndsAtNs() const { return m_pictureEndsAtNs.load(std::memory_order_acquire); }
    std::int64_t lastMediaNs() const { return m_lastMediaNs.load(std::memory_order_acquire); }
    std::uint64_t restarts() const { return m_restarts.load(std::memory_order_acquire); }
    std::string lastError() const;
    Counters counters() const;
    // Fixed by open, so readable at any time afterwards.
    const std::string &videoDecoderName() const { return m_videoDecoderName; }
    const std::string &hardwareAcceleratorName() const { return m_hardwareAcceleratorName; }
    bool hardwarePictures() const
    {
        return m_videoDecoder.hardwareState() == codec::VideoDecoder::kStateHardwareFrames;
    }

private:
    enum class Next { Picture, EndOfStream, NotReady, Failure };

    // Pump
    bool pumpBody(int maxPictures);
    bool fail();
    bool fail(const std::string &text);
    Next nextDecodedPicture(codec::VideoFrameRef &picture);
    bool feedDecoder();
    bool demuxStep();
    bool queuesSatisfied() const;
    bool topUpQueues();
    // Returns false on failure; *reachedSink tells whether the picture was pushed.
    bool emitOrResolve(codec::VideoFrameRef picture, bool *reachedSink);
    bool emitPicture(codec::VideoFrameRef picture);
    bool applyDecision(std::int32_t action, std::int64_t targetNs, std::int64_t m, codec::VideoFrameRef picture,
                       bool *reachedSink);
    bool endOfPass(std::int64_t endNs, bool *reachedSink);
    bool repositionTo(std::int64_t targetNs, std::int64_t endNs);
    void flushAtSeam(std::int64_t targetNs);
    bool continueHold(bool *reachedSink);
    void endPlay();
    void reportPictureFinal();
    int releasePrefill(int limit);
    void pushStarted(codec::VideoFrameRef picture, std::int64_t relativeNs);
    void noteFirstFrame(const codec::VideoFrameRef &picture);
    void resetHoldCapture();
    std::int64_t sectionsStartNs() const;
    bool seekDemuxer(std::int64_t targetNs);
    void setLastError(const std::string &text);
    void publishVideoDepth();

    // Audio
    void setUpAudio(const VideoSourceConfig &config);
    bool audioReady();
    std::int64_t nextAudioStampNs() const;
    bool audioPrimeInProgress();
    bool pumpAudioQueue(std::uint64_t &budget);
    void enforceAudioQueueBound();
    void pumpAudioTail();
    bool audioTailDrained() const;
    void publishAudioCounters();
    void publishAudioDepth();
    void resetAudioAtSeam(std::int64_t targetNs);
    void dropAudio();
    std::uint64_t framesForNs(std::int64_t ns) const;
    std::int64_t audioPacketNs(const AVPacket &packet) const;
    std::int64_t steadyNowMs() const;

    codec::Demuxer m_demuxer;
    codec::VideoDecoder m_videoDecoder;
    std::string m_path;
    std::string m_videoDecoderName;
    std::string m_hardwareAcceleratorName;
    codec::PlaybackPath m_playbackPath = codec::PlaybackPath::Unknown;
    bool m_firstFrameNoted = false;
    AVPacket *m_readPacket = nullptr;
    timeline::SectionPolicy m_sections;
    FrameSink *m_sink = nullptr;
    std::deque<Prefilled> m_prefill;
    PacketQueue m_videoPackets;
    PacketQueue m_audioPackets;
    bool m_demuxEnded = false;
    std::int32_t m_videoStreamIndex = -1;
    bool m_isStill = false;
    std::int64_t m_durationNs = 0;
    std::int64_t m_frameDurationNs = 0;
    std::int32_t m_passes = 1;
    std::int32_t m_passesStarted = 1;
    std::int64_t m_playStartNs = 0;
    std::int64_t m_playEndNs = 0;
    std::int64_t m_passEndNs = 0;
    std::int64_t m_stillNs = 0;

    codec::AudioStreamDecoder m_audioDecoder;
    rt::RingFanout m_rings;
    std::int32_t m_audioStreamIndex = -1;
    std::int64_t m_audioStreamStart = 0; // the audio stream's start, in its ticks
    bool m_audioFinishSent = false;
    std::atomic<bool> m_audioGateOpen{true};
    std::atomic<std::int64_t> m_primeAtNs{-1};
    std::atomic<std::int64_t> m_muteUntilNs{0};
    std::atomic<std::int64_t> m_stopAtNs{-1};
    // The gate asks the pump to cancel the decoder's pending mute (the
    // decoder belongs to the pumping thread).
    std::atomic<bool> m_clearMuteRequested{false};
    std::int64_t m_silenceFrames = 0;
    std::vector<float> m_silence;
    std::vector<const float *> m_silencePlanes;
    bool m_hasAudioStream = false;
    std::int64_t m_tailStallSinceMs = 0;
    std::uint64_t m_tailWrittenMark = 0;
    std::uint64_t m_discardedAudioFrames = 0;

    std::int32_t m_videoWidth = 0;
    std::int32_t m_videoHeight = 0;
    bool m_opened = false;
    bool m_started = false;
    bool m_paused = false;
    bool m_decoderDrained = false;
    bool m_decodedEnd = false;
    bool m_pictureFinalReported = false;
    std::function<void()> m_onPictureEnding;
    std::function<void()> m_onFirstFrame;
    std::atomic<bool> m_firstFrameReady{false};
    std::atomic<bool> m_yieldRequested{false};

    std::int64_t m_startClockNs = 0;
    std::int64_t m_timelineOffsetNs = 0;
    std::int64_t m_segmentStartNs = 0;
    std::int64_t m_pausedAtNs = 0;
    std::atomic<std::int64_t> m_lastMediaNs{0};
    std::atomic<std::uint64_t> m_framesEmitted{0};
    std::atomic<std::uint64_t> m_framesDecoded{0};

    std::int32_t m_holdCandidateCount = 0;
    bool m_holdArmed = true;
    codec::VideoFrameRef m_holdCandidate;
    codec::VideoFrameRef m_holdPicture;
    codec::SwsFallback m_stillConverter;
    codec::VideoFrameRef m_lastPicture;

    std::atomic<std::uint64_t> m_restarts{0};
    std::atomic<bool> m_done{false};
    std::atomic<std::int64_t> m_pictureEndsAtNs{0};
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_errorMutex;
    std::string m_lastError;

    std::atomic<std::uint64_t> m_seams{0};
    std::atomic<std::int64_t> m_videoPacketsQueued{0};
    std::atomic<std::uint64_t> m_audioFramesWritten{0};
    std::atomic<std::uint64_t> m_audioFramesDropped{0};
    std::atomic<std::uint64_t> m_audioFramesPending{0};
    std::atomic<std::int64_t> m_audioPacketsQueued{0};
    std::atomic<std::int64_t> m_audioQueueMs{0};
    std::atomic<std::uint64_t> m_audioDiscardedFrames{0};

    rt::RingFanout::NowFn m_steadyNow = nullptr;
};

} // namespace videoengine
