#pragma once

#include "engine/clk/DriftEstimator.h"
#include "engine/codec/FieldScan.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/videoengine/Deinterlace.h"
#include "engine/videoengine/LiveAudioStage.h"
#include "engine/videoengine/LiveFrameProducer.h"
#include "engine/videoengine/LiveFrameSink.h"
#include "engine/videoengine/LiveSourceStats.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clk {
class ClockService;
}
namespace rt {
class SpscRing;
}

namespace videoengine {

class FrameSink;

// How a live picture's time was found.
enum class LiveTiming : std::int32_t {
    Sender = 0,      // the producer's stamp
    Synthesized = 1, // stamps made up one nominal period apart
    Arrival = 2,     // when it arrived
};

// Turns a live producer's irregular pictures into pictures due at a media
// time: the sender's time line is mapped onto the steady clock by a drift
// estimator, a lead is added, and the result converted to media time. It
// sizes the downstream queues to the jitter it sees, feeds the sound on the
// same time line, shows a fallback when the input is lost, and keeps
// statistics.
//
// The producer's thread makes the sink calls and alone touches the timing
// state; the engine's thread calls the rest. Values shared between them are
// atomics; pushes into the sink and the fallback picture are under one
// mutex, so a fallback never lands inside a live push.
class LiveVideoSource final : public LiveFrameSink
{
public:
    LiveVideoSource(const clk::ClockService &clock, FrameSink &sink);
    ~LiveVideoSource() override;
    LiveVideoSource(const LiveVideoSource &) = delete;
    LiveVideoSource &operator=(const LiveVideoSource &) = delete;

    // Takes the producer (a previous one is stopped and destroyed) and
    // starts it on this source.
    void start(std::unique_ptr<LiveFrameProducer> producer);
    void stop();

    void setLeadNs(std::int64_t leadNs);
    void setDeinterlace(Deinterlace mode);
    void setAudioChannelPair(int pair);
    void setAudioOffsetNs(std::int64_t offsetNs);
    void setFallbackFrame(codec::VideoFrameRef frame);
    // Pushes the fallback still (black at the last size without one) due
    // now, and re-anchors at the next live picture.
    void showFallback();

    bool attachAudio(const std::string &name, std::vector<rt::SpscRing *> rings, int sampleRate);
    void detachAudio(const std::string &name);

    std::int32_t requiredDepth() const;
    LiveSourceStats stats() const;

    // Sink operations (producer's thread).
    void onFrame(LiveFrame frame) override;
    void onDiscontinuity() override;
    void onStatus(ProducerStatus status, std::string_view text, codec::PlaybackReason reason) override;
    void onAudio(const LiveAudio &audio) override;
    void onDropped(std::string_view reason) override;

    // The parts of the timing rules, for tests.
    std::int64_t periodFor(const LiveFrame &frame) const;
    bool isSenderSkip(std::int64_t sourceNs, std::int64_t arrivalNs, std::int64_t periodNs) const;
    void recordResidual(std::int64_t residualNs, std::int64_t periodNs);

    LiveAudioStage &audioStage() { return m_audio; }

private:
    std::int64_t predictedArrival(std::int64_t sourceNs) const;
    void reanchor(std::int64_t sourceNs, std::int64_t arrivalNs);

    const clk::ClockService &m_clock;
    FrameSink &m_sink;
    std::unique_ptr<LiveFrameProducer> m_producer;
    LiveAudioStage m_audio;
    std::atomic<std::int64_t> m_audioOffsetNs{0};
    std::mutex m_sinkMutex;
    codec::VideoFrameRef m_fallbackFrame;

    // Timing state: the producer's thread only.
    clk::DriftEstimator m_estimator;
    bool m_needsAnchor = true;
    std::atomic<std::int32_t> m_timingMode{static_cast<std::int32_t>(LiveTiming::Arrival)};
    std::int64_t m_mapGeneration = 0;
    std::int64_t m_lastSourceNs = 0;
    std::int64_t m_estimatedPeriodNs = 0;
    std::int64_t m_outlierSinceNs;
    bool m_previousOutlier = false;
    std::array<std::int64_t, 128> m_residuals{};
    std::int32_t m_residualIndex = 0;
    std::int64_t m_previousWindowMaxNs = 0;

    std::atomic<bool> m_resyncRequested{false};
    std::atomic<std::int64_t> m_leadNs{0};
    std::atomic<std::int64_t> m_framesReceived{0};
    std::atomic<std::int64_t> m_anchors{0};
    std::atomic<std::int64_t> m_duplicatesDropped{0};
    std::atomic<std::int64_t> m_fallbackShown{0};
    std::atomic<std::int64_t> m_producerDrops{0};
    std::atomic<std::int64_t> m_fieldRateUnknown{0};
    std::atomic<std::int64_t> m_lastFrameWallNs{0};
    std::atomic<std::int64_t> m_periodNs{0};
    std::atomic<std::int64_t> m_leadUsedNs{0};
    std::atomic<std::int64_t> m_jitterNs{0};
    std::atomic<std::int64_t> m_driftPpb{0};
    std::atomic<std::int32_t> m_requiredDepth{0};
    std::atomic<std::int32_t> m_width{0};
    std::atomic<std::int32_t> m_height{0};
    std::atomic<bool> m_interlaced{false};
    std::atomic<bool> m_topFieldFirst{true};
    std::atomic<std::int32_t> m_fieldMode{0};
    std::atomic<bool> m_hardwareFrames{false};
    std::atomic<std::int32_t> m_deinterlace{0};
    std::atomic<std::int32_t> m_producerStatus{0};
    mutable std::mutex m_statusMutex;
    std::string m_statusText;
    std::int32_t m_statusReason = 0;
};

} // namespace videoengine
