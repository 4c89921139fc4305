#include "engine/videoengine/LiveAudioStage.h"

#include "engine/rt/SpscRing.h"
#include "engine/rt/SteadyClock.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstdlib>

namespace videoengine {

namespace {

constexpr std::int64_t kOne = 1'000'000'000;
// Alignment: how far ahead of now a late block is still placed, the error
// the fine correction works off, its strongest pull, and the largest coarse
// step taken at once.
constexpr std::int64_t kEarliestLeadNs = 20'000'000;
constexpr std::int64_t kFineWindowNs = 40'000'000;
constexpr std::int64_t kMaxCorrectionPpb = 500'000;
constexpr std::int64_t kMaxCoarseNs = 60'000'000'000;
constexpr std::int64_t kRecentWindowNs = 2'000'000'000;
constexpr int kMaxChannelPair = 1022;

std::int64_t framesToNs(std::int64_t frames, std::int64_t rate)
{
    if (rate <= 0)
        return 0;
    return static_cast<std::int64_t>(static_cast<__int128>(frames) * kOne / rate);
}

template <typename T>
void add(std::atomic<T> &counter, T amount)
{
    counter.fetch_add(amount, std::memory_order_relaxed);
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

} // namespace

void LiveAudioStage::FrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

std::int64_t LiveAudioStage::RecentMax::note(std::int64_t value, std::int64_t nowNs)
{
    if (valid && nowNs - windowStartNs < kRecentWindowNs) {
        current = std::max(current, value);
        return std::max(current, previous);
    }
    previous = valid ? current : value;
    current = value;
    windowStartNs = nowNs;
    valid = true;
    return std::max(previous, value);
}

LiveAudioStage::LiveAudioStage()
    : m_silence(kSilenceFrames, 0.0f)
    , m_ringClock(&rt::steadyNowNs)
    , m_input(av_frame_alloc())
{
    if (m_input) {
        m_input->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&m_input->ch_layout, 2);
    }
}

LiveAudioStage::~LiveAudioStage() = default;

bool LiveAudioStage::attach(const std::string &name, std::vector<rt::SpscRing *> rings, int sampleRate)
{
    rings.erase(std::remove(rings.begin(), rings.end(), nullptr), rings.end());
    std::lock_guard lock(m_mutex);
    if (sampleRate <= 0 || rings.empty())
        return false;
    for (const rt::SpscRing *ring : rings) {
        if (ring->channels != 2)
            return false;
    }
    for (const Branch &branch : m_branches) {
        if (branch.name == name)
            return false;
    }

    Group &group = groupFor(sampleRate);
    for (std::size_t i = 0; i < rings.size(); ++i) {
        if (group.fanout.attach(rings[i]))
            continue;
        for (std::size_t j = 0; j < i; ++j)
            group.fanout.detach(rings[j]);
        removeEmptyGroups();
        return false;
    }
    m_branches.push_back(Branch{name, std::move(rings), sampleRate});
    recomputeCapacity(group);
    return true;
}

void LiveAudioStage::detach(const std::string &name)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_branches.begin(), m_branches.end(),
                                 [&](const Branch &branch) { return branch.name == name; });
    if (it == m_branches.end())
        return;
    Group &group = groupFor(it->sampleRate);
    for (rt::SpscRing *ring : it->rings)
        group.fanout.detach(ring);
    m_branches.erase(it);
    recomputeCapacity(group);
    removeEmptyGroups();
}

void LiveAudioStage::setChannelPair(int pair)
{
    put(m_channelPair, std::clamp(pair, 0, kMaxChannelPair));
}

void LiveAudioStage::setRingClock(rt::RingFanout::NowFn now)
{
    std::lock_guard lock(m_mutex);
    m_ringClock = now ? now : &rt::steadyNowNs;
    for (const auto &group : m_groups)
        group->fanout.setClock(m_ringClock);
}

LiveAudioStage::Group &LiveAudioStage::groupFor(int sampleRate)
{
    for (const auto &group : m_groups) {
        if (group->sampleRate == sampleRate)
            return *group;
    }
    auto group = std::make_unique<Group>();
    group->sampleRate = sampleRate;
    group->fanout.setClock(m_ringClock);
    group->fanout.setStallTimeoutNs(kStallTimeoutNs);
    m_groups.push_back(std::move(group));
    return *m_groups.back();
}

void LiveAudioStage::recomputeCapacity(Group &group)
{
    std::int64_t smallest = 0;
    for (const Branch &branch : m_branches) {
        if (branch.sampleRate != group.sampleRate)
            continue;
        for (const rt::SpscRing *ring : branch.rings) {
            const auto capacity = static_cast<std::int64_t>(ring->capacity);
            if (capacity > 0 && (smallest == 0 || capacity < smallest))
                smallest = capacity;
        }
    }
    group.capacity = smallest;
}

void LiveAudioStage::removeEmptyGroups()
{
    m_groups.erase(std::remove_if(m_groups.begin(), m_groups.end(),
                                  [](const auto &group) { return group->fanout.rings().empty(); }),
                   m_groups.end());
}

void LiveAudioStage::flush()
{
    std::lock_guard lock(m_mutex);
    for (const auto &group : m_groups) {
        group->aligned = false;
        group->compensationCarry = 0.0;
        group->skipFrames = 0;
        if (group->resampler.isConfigured())
            group->resampler.resetHistory();
    }
}

void LiveAudioStage::discard()
{
    add<std::int64_t>(m_blocks, 1);
    add<std::int64_t>(m_blocksDropped, 1);
}

void LiveAudioStage::process(const LiveAudio &block, std::int64_t targetNs, std::int64_t nowNs,
                             std::int64_t ratioPpb)
{
    add<std::int64_t>(m_blocks, 1);
    if (!block.channels || block.channelCount < 1 || block.frames < 1 || block.sampleRate <= 0) {
        add<std::int64_t>(m_blocksDropped, 1);
        return;
    }

    put(m_inputRate, block.sampleRate);
    put(m_inputChannels, block.channelCount);
    put(m_lastBlockFrames, block.frames);
    put(m_maxBlockFrames, static_cast<std::int32_t>(m_blockSizes.note(block.frames, nowNs)));
    if (m_lastArrivalNs != 0)
        put(m_maxArrivalGapNs, m_arrivalGaps.note(nowNs - m_lastArrivalNs, nowNs));
    m_lastArrivalNs = nowNs;

    const std::int32_t pair = get(m_channelPair);
    const float *left = block.channels[0];
    const float *right = block.channels[0];
    if (pair + 1 < block.channelCount) {
        left = block.channels[pair];
        right = block.channels[pair + 1];
    } else if (pair > 0) {
        add<std::int64_t>(m_pairMissing, 1);
    }

    std::lock_guard lock(m_mutex);
    for (const auto &group : m_groups)
        processGroup(*group, block, left, right, targetNs, nowNs, ratioPpb);
}

void LiveAudioStage::processGroup(Group &group, const LiveAudio &block, const float *left, const float *right,
                                  std::int64_t targetNs, std::int64_t nowNs, std::int64_t ratioPpb)
{
    if (!m_input) {
        add<std::int64_t>(m_blocksDropped, 1);
        return;
    }
    if (!group.resampler.isConfigured() || group.configuredInputRate != block.sampleRate) {
        if (!group.resampler.configure(m_input->ch_layout, AV_SAMPLE_FMT_FLTP, block.sampleRate, 2,
                                       group.sampleRate, true)) {
            add<std::int64_t>(m_blocksDropped, 1);
            return;
        }
        group.configuredInputRate = block.sampleRate;
        group.aligned = false;
        group.skipFrames = 0;
    }

    const auto ringCount = static_cast<std::int32_t>(group.fanout.rings().size());
    if (ringCount > 0 && group.fanout.stalledCount() == ringCount) {
        group.aligned = false;
        group.skipFrames = 0;
    } else {
        align(group, block, targetNs, nowNs, ratioPpb);
    }

    m_input->nb_samples = block.frames;
    m_input->sample_rate = block.sampleRate;
    m_input->data[0] = reinterpret_cast<std::uint8_t *>(const_cast<float *>(left));
    m_input->data[1] = reinterpret_cast<std::uint8_t *>(const_cast<float *>(right));
    m_input->extended_data = m_input->data;
    const int produced = group.resampler.convert(m_input.get(), group.resampler.maxOutputFrames(block.frames));
    if (produced <= 0)
        return;

    const auto n = static_cast<std::int64_t>(produced);
    const std::int64_t k = std::min(group.skipFrames, n);
    group.skipFrames -= k;
    std::int64_t written = 0;
    if (n - k > 0) {
        float *const *planes = group.resampler.planes();
        const float *pointers[2] = {planes[0] + k, planes[1] + k};
        written = static_cast<std::int64_t>(group.fanout.write(pointers, static_cast<std::uint64_t>(n - k)));
    }

    const std::int64_t droppedFull = (n - k) - written;
    const auto stalledTotal = static_cast<std::int64_t>(group.fanout.droppedFrames());
    const std::int64_t lostStalled = stalledTotal - group.lastStalledTotal;
    group.lastStalledTotal = stalledTotal;
    add(m_framesDroppedFull, droppedFull);
    add(m_framesLostStalled, lostStalled);
    add(m_framesLost, droppedFull + lostStalled);
}

void LiveAudioStage::align(Group &group, const LiveAudio &block, std::int64_t targetNs, std::int64_t nowNs,
                           std::int64_t ratioPpb)
{
    const std::int64_t rate = group.sampleRate;
    const auto queuedFrames = static_cast<std::int64_t>(group.fanout.drainingReadable());
    const std::int64_t queuedNs = framesToNs(queuedFrames, rate);
    put(m_minBufferedNs, -m_negatedQueue.note(-queuedNs, nowNs));
    put(m_maxBufferedNs, m_queue.note(queuedNs, nowNs));
    const std::int64_t headNs = nowNs + queuedNs;

    put(m_lastOffsetNs, targetNs - headNs + framesToNs(group.skipFrames, rate));
    // An earlier decision to skip is still being carried out.
    if (group.skipFrames > 0)
        return;

    const std::int64_t maxOut = group.resampler.maxOutputFrames(block.frames);
    const std::int64_t headroomNs = framesToNs(std::max<std::int64_t>(group.capacity - maxOut, 0), rate);
    const std::int64_t earliest = nowNs + std::min(headroomNs, kEarliestLeadNs);
    const std::int64_t latest = nowNs + headroomNs;
    std::int64_t clamped = targetNs;
    if (targetNs < earliest) {
        add<std::int64_t>(m_lateBlocks, 1);
        clamped = earliest;
    } else if (targetNs > latest) {
        add<std::int64_t>(m_earlyBlocks, 1);
        clamped = latest;
    }
    const std::int64_t error = clamped - headNs;

    if (group.aligned && std::llabs(error) <= kFineWindowNs) {
        // error / 10 ppb works the offset off within ten seconds of sound.
        const std::int64_t correction =
            std::clamp((ratioPpb - kOne) + error / 10, -kMaxCorrectionPpb, kMaxCorrectionPpb);
        const std::int64_t outFrames = rate * block.frames / block.sampleRate;
        group.compensationCarry +=
            static_cast<double>(correction) * static_cast<double>(outFrames) / static_cast<double>(kOne);
        const auto delta = static_cast<std::int64_t>(group.compensationCarry);
        if (delta != 0
            && group.resampler.setCompensation(static_cast<int>(delta),
                                               static_cast<int>(std::max<std::int64_t>(outFrames, 1)))) {
            group.compensationCarry -= static_cast<double>(delta);
        }
        return;
    }

    const std::int64_t e = std::clamp(error, -kMaxCoarseNs, kMaxCoarseNs);
    const __int128 scaled = static_cast<__int128>(e < 0 ? -e : e) * rate;
    const auto frames = static_cast<std::int64_t>(scaled / kOne);
    const bool underOneFrame = scaled < kOne;
    if (group.aligned && underOneFrame) {
        group.compensationCarry = 0.0;
        if (error <= 0)
            group.skipFrames = std::min(queuedFrames + maxOut, frames);
        return;
    }

    add<std::int64_t>(m_realigns, 1);
    if (group.aligned && !underOneFrame)
        add<std::int64_t>(error > 0 ? m_realignsWithSilence : m_realignsWithSkip, 1);
    group.aligned = true;
    group.compensationCarry = 0.0;
    if (error > 0) {
        if (!underOneFrame)
            writeSilence(group, frames);
    } else {
        group.skipFrames = std::min(queuedFrames + maxOut, frames);
    }
}

void LiveAudioStage::writeSilence(Group &group, std::int64_t frames)
{
    const float *pointers[2] = {m_silence.data(), m_silence.data()};
    std::int64_t owed = frames;
    while (owed > 0) {
        const std::int64_t chunk = std::min<std::int64_t>(owed, kSilenceFrames);
        const auto taken = static_cast<std::int64_t>(group.fanout.write(pointers, static_cast<std::uint64_t>(chunk)));
        owed -= taken;
        if (taken < chunk) {
            add(m_framesLost, owed);
            add(m_framesDroppedFull, owed);
            return;
        }
    }
}

std::vector<std::int32_t> LiveAudioStage::groupRates() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::int32_t> rates;
    for (const auto &group : m_groups)
        rates.push_back(group->sampleRate);
    return rates;
}

LiveAudioStage::Stats LiveAudioStage::stats() const
{
    Stats s;
    s.blocks = get(m_blocks);
    s.blocksDropped = get(m_blocksDropped);
    s.framesLost = get(m_framesLost);
    s.realigns = get(m_realigns);
    s.lastOffsetNs = get(m_lastOffsetNs);
    s.inputRate = get(m_inputRate);
    s.inputChannels = get(m_inputChannels);
    s.pairMissing = get(m_pairMissing);
    {
        std::lock_guard lock(m_mutex);
        s.branchCount = static_cast<std::int32_t>(m_branches.size());
    }
    s.lastBlockFrames = get(m_lastBlockFrames);
    s.maxBlockFrames = get(m_maxBlockFrames);
    s.maxArrivalGapNs = get(m_maxArrivalGapNs);
    s.minBufferedNs = get(m_minBufferedNs);
    s.maxBufferedNs = get(m_maxBufferedNs);
    s.framesDroppedFull = get(m_framesDroppedFull);
    s.framesLostStalled = get(m_framesLostStalled);
    s.realignsWithSilence = get(m_realignsWithSilence);
    s.realignsWithSkip = get(m_realignsWithSkip);
    s.lateBlocks = get(m_lateBlocks);
    s.earlyBlocks = get(m_earlyBlocks);
    return s;
}

} // namespace videoengine
