#pragma once

#include "engine/codec/Resampler.h"
#include "engine/rt/RingFanout.h"
#include "engine/videoengine/LiveAudio.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVFrame;

namespace rt {
class SpscRing;
}

namespace videoengine {

// Carries a live input's sound into the rings of the buses it is routed to:
// two chosen channels, converted to each ring group's rate, with the queued
// amount kept matched to when each block must be heard (silence, skipping,
// or a nudge of the resampler of a few samples at a time).
//
// process, flush and discard belong to the producer's thread; attach,
// detach, setChannelPair and stats to the engine's. The mutex covers the
// ring groups; the values stats() reads without it are relaxed atomics.
class LiveAudioStage
{
public:
    struct Branch
    {
        std::string name;
        std::vector<rt::SpscRing *> rings;
        std::int32_t sampleRate = 0;
    };

    struct Group
    {
        std::int32_t sampleRate = 0;
        rt::RingFanout fanout;
        codec::Resampler resampler;
        std::int32_t configuredInputRate = 0;
        bool aligned = false;
        double compensationCarry = 0.0;
        std::int64_t skipFrames = 0;
        std::int64_t lastStalledTotal = 0;
        std::int64_t capacity = 0;
    };

    // The largest value of the last two to four seconds.
    struct RecentMax
    {
        std::int64_t current = 0;
        std::int64_t previous = 0;
        std::int64_t windowStartNs = 0;
        bool valid = false;

        std::int64_t note(std::int64_t value, std::int64_t nowNs);
    };

    struct Stats
    {
        std::int64_t blocks = 0;
        std::int64_t blocksDropped = 0;
        std::int64_t framesLost = 0;
        std::int64_t realigns = 0;
        std::int64_t lastOffsetNs = 0;
        std::int32_t inputRate = 0;
        std::int32_t inputChannels = 0;
        std::int64_t pairMissing = 0;
        std::int32_t branchCount = 0;
        std::int32_t lastBlockFrames = 0;
        std::int32_t maxBlockFrames = 0;
        std::int64_t maxArrivalGapNs = 0;
        std::int64_t minBufferedNs = 0;
        std::int64_t maxBufferedNs = 0;
        std::int64_t framesDroppedFull = 0;
        std::int64_t framesLostStalled = 0;
        std::int64_t realignsWithSilence = 0;
        std::int64_t realignsWithSkip = 0;
        std::int64_t lateBlocks = 0;
        std::int64_t earlyBlocks = 0;
    };

    static constexpr std::int64_t kStallTimeoutNs = 250'000'000;
    static constexpr std::int32_t kSilenceFrames = 4096;

    LiveAudioStage();
    ~LiveAudioStage();
    LiveAudioStage(const LiveAudioStage &) = delete;
    LiveAudioStage &operator=(const LiveAudioStage &) = delete;

    // False, changing nothing, for a rate not above 0, no ring, a ring that
    // is not stereo, a taken name, or a ring already fed by this stage.
    bool attach(const std::string &name, std::vector<rt::SpscRing *> rings, int sampleRate);
    void detach(const std::string &name);
    void setChannelPair(int pair);

    // One block whose first sample is due at targetNs (media time); ratioPpb
    // is the sender's clock over the media clock's.
    void process(const LiveAudio &block, std::int64_t targetNs, std::int64_t nowNs, std::int64_t ratioPpb);
    // Forgets every group's alignment (a re-anchor or a broken time line).
    void flush();
    // A block that arrived while the pictures had no anchor.
    void discard();

    Stats stats() const;
    // The rates of the ring groups, in order of creation.
    std::vector<std::int32_t> groupRates() const;

    // The clock the rings' stall detection reads; tests step it by hand.
    void setRingClock(rt::RingFanout::NowFn now);

private:
    Group &groupFor(int sampleRate);
    void recomputeCapacity(Group &group);
    void removeEmptyGroups();
    void processGroup(Group &group, const LiveAudio &block, const float *left, const float *right,
                      std::int64_t targetNs, std::int64_t nowNs, std::int64_t ratioPpb);
    void align(Group &group, const LiveAudio &block, std::int64_t targetNs, std::int64_t nowNs,
               std::int64_t ratioPpb);
    void writeSilence(Group &group, std::int64_t frames);

    struct FrameDeleter
    {
        void operator()(AVFrame *frame) const;
    };

    mutable std::mutex m_mutex;
    std::vector<Branch> m_branches;
    std::vector<std::unique_ptr<Group>> m_groups;
    std::atomic<std::int32_t> m_channelPair{0};
    std::vector<float> m_silence;
    std::atomic<std::int64_t> m_blocks{0};
    std::atomic<std::int64_t> m_blocksDropped{0};
    std::atomic<std::int64_t> m_framesLost{0};
    std::atomic<std::int64_t> m_realigns{0};
    std::atomic<std::int64_t> m_lastOffsetNs{0};
    std::atomic<std::int32_t> m_inputRate{0};
    std::atomic<std::int32_t> m_inputChannels{0};
    std::atomic<std::int64_t> m_pairMissing{0};
    RecentMax m_blockSizes;
    RecentMax m_arrivalGaps;
    RecentMax m_negatedQueue;
    RecentMax m_queue;
    std::int64_t m_lastArrivalNs = 0;
    std::atomic<std::int32_t> m_lastBlockFrames{0};
    std::atomic<std::int32_t> m_maxBlockFrames{0};
    std::atomic<std::int64_t> m_maxArrivalGapNs{0};
    std::atomic<std::int64_t> m_minBufferedNs{0};
    std::atomic<std::int64_t> m_maxBufferedNs{0};
    std::atomic<std::int64_t> m_framesDroppedFull{0};
    std::atomic<std::int64_t> m_framesLostStalled{0};
    std::atomic<std::int64_t> m_realignsWithSilence{0};
    std::atomic<std::int64_t> m_realignsWithSkip{0};
    std::atomic<std::int64_t> m_lateBlocks{0};
    std::atomic<std::int64_t> m_earlyBlocks{0};

    rt::RingFanout::NowFn m_ringClock;
    // The two chosen channels wrapped for the resampler; its pointers are
    // set per block.
    std::unique_ptr<AVFrame, FrameDeleter> m_input;
};

} // namespace videoengine
