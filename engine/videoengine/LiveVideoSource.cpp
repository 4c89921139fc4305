#include "engine/videoengine/LiveVideoSource.h"

#include "engine/clk/ClockService.h"
#include "engine/clk/TimeMap.h"
#include "engine/videoengine/FieldScanChoice.h"
#include "engine/videoengine/FrameSink.h"
#include "engine/videoengine/LiveFrames.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace videoengine {

namespace {

constexpr std::int64_t kOne = 1'000'000'000;
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kDefaultPeriodNs = 16'666'667;
constexpr std::int64_t kMinJitterNs = 4'000'000;
// A stamp step further than this many periods from one period is a jump.
constexpr std::int64_t kJumpPeriods = 5;
// How long predictions may stay off before the time line counts as broken.
constexpr std::int64_t kOutlierRunNs = 999'999'999;
constexpr std::int64_t kMaxRateDeviation = 50'000'001;
constexpr int kFallbackWidth = 1920;
constexpr int kFallbackHeight = 1080;

// The sender's time line against the steady clock: ten-second windows,
// averaged over eight, a thirty-second of each error corrected at most
// 0.5 ms at a time.
constexpr std::int64_t kWindowNs = 10'000'000'000;
constexpr int kAveragedWindows = 8;
constexpr std::int64_t kSlewDivisor = 32;
constexpr std::int64_t kMaxSlewNs = 500'000;
constexpr int kLockWindows = 2;

std::int64_t usable(std::int64_t ratePpb)
{
    const std::int64_t distance = ratePpb > kOne ? ratePpb - kOne : kOne - ratePpb;
    return distance >= kMaxRateDeviation ? kOne : ratePpb;
}

template <typename T>
void put(std::atomic<T> &value, T v)
{
    value.store(v, std::memory_order_relaxed);
}

template <typename T>
T get(const std::atomic<T> &value)
{
    return value.load(std::memory_order_relaxed);
}

LiveTiming timingOf(const LiveFrame &frame)
{
    if (frame.sourceNs != kNoSourceNs)
        return LiveTiming::Sender;
    return frame.periodNs > 0 ? LiveTiming::Synthesized : LiveTiming::Arrival;
}

} // namespace

LiveVideoSource::LiveVideoSource(const clk::ClockService &clock, FrameSink &sink)
    : m_clock(clock)
    , m_sink(sink)
    , m_estimator(kWindowNs, kAveragedWindows, kSlewDivisor, kMaxSlewNs, kLockWindows, true)
    , m_outlierSinceNs(kNone)
{
}

LiveVideoSource::~LiveVideoSource()
{
    stop();
}

void LiveVideoSource::start(std::unique_ptr<LiveFrameProducer> producer)
{
    stop();
    m_producer = std::move(producer);
    if (m_producer)
        m_producer->start(*this);
}

void LiveVideoSource::stop()
{
    if (!m_producer)
        return;
    m_producer->stop();
    m_producer.reset();
}

void LiveVideoSource::setLeadNs(std::int64_t leadNs)
{
    const std::int64_t lead = std::max<std::int64_t>(leadNs, 0);
    if (m_leadNs.exchange(lead) != lead)
        m_resyncRequested.store(true);
}

void LiveVideoSource::setDeinterlace(Deinterlace mode)
{
    put(m_deinterlace, static_cast<std::int32_t>(mode));
}

void LiveVideoSource::setAudioChannelPair(int pair)
{
    m_audio.setChannelPair(pair);
}

void LiveVideoSource::setAudioOffsetNs(std::int64_t offsetNs)
{
    put(m_audioOffsetNs, offsetNs);
}

void LiveVideoSource::setFallbackFrame(codec::VideoFrameRef frame)
{
    std::lock_guard lock(m_sinkMutex);
    m_fallbackFrame = std::move(frame);
}

void LiveVideoSource::showFallback()
{
    const std::int64_t mediaNow = m_clock.mediaForWallNs(m_clock.nowNs());
    {
        std::lock_guard lock(m_sinkMutex);
        codec::VideoFrameRef picture;
        if (!m_fallbackFrame.empty() && m_fallbackFrame.frame->buf[0]) {
            picture.adopt(m_fallbackFrame.frame);
        } else {
            const std::int32_t width = get(m_width);
            const std::int32_t height = get(m_height);
            const bool known = width > 0 && height > 0;
            picture = makeBlackFrame(known ? width : kFallbackWidth, known ? height : kFallbackHeight);
        }
        if (!picture.empty() && picture.frame->buf[0]) {
            picture.timelineNs = mediaNow;
            m_sink.push(std::move(picture), mediaNow);
        }
    }
    m_fallbackShown.fetch_add(1);
    m_resyncRequested.store(true);
}

bool LiveVideoSource::attachAudio(const std::string &name, std::vector<rt::SpscRing *> rings, int sampleRate)
{
    return m_audio.attach(name, std::move(rings), sampleRate);
}

void LiveVideoSource::detachAudio(const std::string &name)
{
    m_audio.detach(name);
}

std::int32_t LiveVideoSource::requiredDepth() const
{
    return m_requiredDepth.load();
}

std::int64_t LiveVideoSource::periodFor(const LiveFrame &frame) const
{
    if (frame.periodNs > 0)
        return frame.periodNs;
    return m_estimatedPeriodNs > 0 ? m_estimatedPeriodNs : kDefaultPeriodNs;
}

std::int64_t LiveVideoSource::predictedArrival(std::int64_t sourceNs) const
{
    const __int128 offset = static_cast<__int128>(sourceNs) - m_estimator.anchorRef;
    return m_estimator.anchorLocal + static_cast<std::int64_t>(offset * usable(m_estimator.ratio) / kOne);
}

bool LiveVideoSource::isSenderSkip(std::int64_t sourceNs, std::int64_t arrivalNs, std::int64_t periodNs) const
{
    const std::int64_t residual = arrivalNs - predictedArrival(sourceNs);
    const std::int64_t tolerance = std::max(2 * std::max(get(m_jitterNs), kMinJitterNs), periodNs);
    return residual >= -tolerance;
}

void LiveVideoSource::recordResidual(std::int64_t residualNs, std::int64_t periodNs)
{
    const std::int64_t magnitude = residualNs < 0 ? -residualNs : residualNs;
    const std::int64_t ceiling = periodNs + std::max(m_previousWindowMaxNs, kMinJitterNs);
    m_residuals[static_cast<std::size_t>(m_residualIndex)] = std::min(magnitude, ceiling);
    m_residualIndex = (m_residualIndex + 1) % static_cast<std::int32_t>(m_residuals.size());
    const std::int64_t jitter = *std::max_element(m_residuals.begin(), m_residuals.end());
    put(m_jitterNs, jitter);
    if (m_residualIndex == 0)
        m_previousWindowMaxNs = jitter;
}

void LiveVideoSource::reanchor(std::int64_t sourceNs, std::int64_t arrivalNs)
{
    m_estimator.anchor(sourceNs, arrivalNs);
    m_needsAnchor = false;
    m_outlierSinceNs = kNone;
    m_previousOutlier = false;
    m_anchors.fetch_add(1);
    m_audio.flush();
}

void LiveVideoSource::onFrame(LiveFrame frame)
{
    if (frame.frame.empty() || !frame.frame.frame->buf[0])
        return;

    const std::int64_t u = m_clock.nowNs();
    const clk::TimeMap map = m_clock.timeMap();
    const bool resync = m_resyncRequested.exchange(false);
    if (map.generation != m_mapGeneration || resync) {
        m_mapGeneration = map.generation;
        m_needsAnchor = true;
    }

    const LiveTiming mode = timingOf(frame);
    if (static_cast<std::int32_t>(mode) != get(m_timingMode))
        m_needsAnchor = true;

    const std::int64_t w = periodFor(frame);
    const std::int64_t lead = m_leadNs.load();
    const std::int64_t d = lead > 0 ? lead : w;

    std::int64_t e = 0;
    bool track = false;
    switch (mode) {
    case LiveTiming::Arrival:
        if (m_needsAnchor) {
            m_needsAnchor = false;
            m_anchors.fetch_add(1);
            m_audio.flush();
        }
        e = u;
        break;
    case LiveTiming::Synthesized:
        if (m_needsAnchor) {
            e = 0;
            reanchor(e, u);
        } else {
            e = m_lastSourceNs + frame.periodNs;
            track = true;
        }
        break;
    case LiveTiming::Sender: {
        e = frame.sourceNs;
        if (m_needsAnchor) {
            reanchor(e, u);
            break;
        }
        const std::int64_t interval = e - m_lastSourceNs;
        if (interval == 0) {
            m_duplicatesDropped.fetch_add(1);
            return;
        }
        if (interval < 0) {
            reanchor(e, u);
        } else if (std::llabs(interval - w) > kJumpPeriods * w) {
            if (isSenderSkip(e, u, w))
                track = true;
            else
                reanchor(e, u);
        } else {
            if (frame.periodNs <= 0)
                m_estimatedPeriodNs =
                    m_estimatedPeriodNs == 0 ? interval : (interval + 7 * m_estimatedPeriodNs) / 8;
            track = true;
        }
        break;
    }
    }

    std::int64_t g = u;
    std::int64_t drift = 0;
    if (track) {
        const std::int64_t jitter = std::max(get(m_jitterNs), kMinJitterNs);
        const std::int64_t residual = u - predictedArrival(e);
        const std::int64_t magnitude = std::llabs(residual);
        bool anchoredNow = false;
        if (magnitude > std::max(2 * jitter, w)) {
            if (m_outlierSinceNs == kNone)
                m_outlierSinceNs = u;
            if (u - m_outlierSinceNs > kOutlierRunNs) {
                reanchor(e, u);
                anchoredNow = true;
            } else {
                m_estimator.restartWindow = true;
                m_previousOutlier = true;
            }
        } else {
            m_outlierSinceNs = kNone;
            recordResidual(residual, w);
            m_estimator.observe(e, u);
            if (magnitude > jitter && m_previousOutlier)
                m_estimator.restartWindow = true;
            else
                m_previousOutlier = false;
        }
        if (!anchoredNow) {
            g = predictedArrival(e);
            drift = usable(m_estimator.ratio) - kOne;
        }
    }
    put(m_driftPpb, drift);

    m_lastSourceNs = e;
    put(m_timingMode, static_cast<std::int32_t>(mode));
    const std::int64_t pts = clk::mediaForWall(map, g + d);
    const AVFrame *image = frame.frame.frame;
    put(m_width, static_cast<std::int32_t>(image->width));
    put(m_height, static_cast<std::int32_t>(image->height));
    const bool interlaced = image->interlaced_frame != 0;
    const bool topFirst = image->top_field_first != 0;
    put(m_interlaced, interlaced);
    put(m_topFieldFirst, topFirst);
    put(m_hardwareFrames, image->hw_frames_ctx != nullptr);

    const FieldScanChoice choice =
        resolveFieldScan(static_cast<Deinterlace>(get(m_deinterlace)), interlaced, topFirst,
                         frame.periodNs > 0 ? frame.periodNs : m_estimatedPeriodNs);
    if (choice.rateUnknown)
        m_fieldRateUnknown.fetch_add(1);
    put(m_fieldMode, static_cast<std::int32_t>(choice.scan.mode));

    put(m_periodNs, w);
    put(m_leadUsedNs, d);
    m_lastFrameWallNs.store(u, std::memory_order_release);
    m_framesReceived.fetch_add(1);

    const std::int32_t depth = liveRequiredDepth(d, get(m_jitterNs), w);
    if (m_requiredDepth.exchange(depth) != depth) {
        std::lock_guard lock(m_sinkMutex);
        m_sink.setCapacity(depth);
    }

    frame.frame.timelineNs = pts;
    frame.frame.fieldScan = choice.scan;
    std::lock_guard lock(m_sinkMutex);
    m_sink.push(std::move(frame.frame), pts);
}

void LiveVideoSource::onDiscontinuity()
{
    m_needsAnchor = true;
    m_audio.flush();
}

void LiveVideoSource::onStatus(ProducerStatus status, std::string_view text, codec::PlaybackReason reason)
{
    m_producerStatus.store(static_cast<std::int32_t>(status));
    std::lock_guard lock(m_statusMutex);
    m_statusText.assign(text);
    m_statusReason = static_cast<std::int32_t>(reason);
}

void LiveVideoSource::onAudio(const LiveAudio &audio)
{
    if (m_needsAnchor || m_resyncRequested.load()) {
        m_audio.discard();
        return;
    }
    const std::int64_t u = m_clock.nowNs();
    const clk::TimeMap map = m_clock.timeMap();
    std::int64_t rate = kOne;
    std::int64_t heardAt = u;
    if (get(m_timingMode) == static_cast<std::int32_t>(LiveTiming::Sender) && audio.sourceNs != kNoSourceNs) {
        rate = usable(m_estimator.ratio);
        heardAt = predictedArrival(audio.sourceNs);
    }
    const std::int64_t target = clk::mediaForWall(map, heardAt + get(m_leadUsedNs)) + get(m_audioOffsetNs);
    const std::int64_t now = clk::mediaForWall(map, u);
    const auto ratio = static_cast<std::int64_t>(static_cast<__int128>(rate) * kOne / clk::usableRatio(map));
    m_audio.process(audio, target, now, ratio);
}

void LiveVideoSource::onDropped(std::string_view)
{
    m_producerDrops.fetch_add(1);
}

LiveSourceStats LiveVideoSource::stats() const
{
    LiveSourceStats s;
    s.framesReceived = m_framesReceived.load();
    s.anchors = m_anchors.load();
    s.duplicatesDropped = m_duplicatesDropped.load();
    s.lastFrameWallNs = m_lastFrameWallNs.load(std::memory_order_acquire);
    s.periodNs = get(m_periodNs);
    s.leadNs = get(m_leadUsedNs);
    s.requiredDepth = m_requiredDepth.load();
    s.fallbackShown = m_fallbackShown.load();
    s.producerDrops = m_producerDrops.load();
    s.jitterNs = get(m_jitterNs);
    s.driftPpb = get(m_driftPpb);
    s.width = get(m_width);
    s.height = get(m_height);
    s.interlaced = get(m_interlaced);
    s.topFieldFirst = get(m_topFieldFirst);
    s.fieldMode = get(m_fieldMode);
    s.fieldRateUnknown = m_fieldRateUnknown.load();
    s.hardwareFrames = get(m_hardwareFrames);
    s.timingMode = get(m_timingMode);
    s.producerStatus = m_producerStatus.load();
    {
        std::lock_guard lock(m_statusMutex);
        s.statusText = m_statusText;
        s.statusReason = m_statusReason;
    }
    s.audio = m_audio.stats();
    return s;
}

} // namespace videoengine
