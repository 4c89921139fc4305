#pragma once

#include "engine/audioengine/SourceFeederConfig.h"
#include "engine/codec/AudioDecoder.h"
#include "engine/codec/TempoShifter.h"
#include "engine/timeline/SectionDecision.h"
#include "engine/timeline/SectionPolicy.h"
#include "engine/workpool/Pumpable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rt {
class SpscRing;
}

namespace audioengine {

class PlayheadMap;

// Keeps one tap ring filled with the decoded audio of one media file. It
// follows the source's cue sections (loops, jumps, the end), changes tempo
// through the tempo shifter when the tempo is not 100, and tells the
// binding's playhead map which media position each written frame belongs to.
//
// `pump` runs on a decode-pool worker, never on two at once. `open`,
// `close`, `seek` and `continueToNextSection` run on the control thread while
// the feeder is out of the pool and nothing reads the ring. The feeder is the
// ring's only producer; it owns neither the ring nor the map.
class SourceFeeder final : public workpool::Pumpable
{
public:
    struct StepResult
    {
        std::int64_t decoded = 0;
        std::int64_t written = 0;
    };

    SourceFeeder();
    ~SourceFeeder() override;

    SourceFeeder(const SourceFeeder &) = delete;
    SourceFeeder &operator=(const SourceFeeder &) = delete;

    // Opens the file and restarts at the start of the first section (the
    // cue-in). The ring and the map must outlive the feeder's use of them.
    // False with the reason in lastError(); nothing is written then.
    bool open(const SourceFeederConfig &config, rt::SpscRing *tap, PlayheadMap *playheadMap);
    void close();

    // Fills the ring up to 7/8 (at most 64 blocks). False only when decoding
    // failed; the feeder is then finished and lastError() says why.
    bool pump() override;

    // Restarts at max(0, positionNs): empties the ring, resets the map and
    // the tempo path, and makes the section holding the position current.
    bool seek(std::int64_t positionNs);
    // Leaves the current (loop) section for the next one. False when there
    // is none or before open.
    bool continueToNextSection();
    // Stops decoding; with the tempo path the shifter's tail still plays.
    void beginFinishing();

    const std::string &lastError() const { return m_lastError; }
    bool isOpen() const { return m_open; }
    // Decoding is over for good (end of the last section, end of file or a
    // failure) and everything decoded has been written into the ring.
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    bool isDraining() const { return m_draining; }
    bool usesTempoPath() const { return m_tempoPath; }
    // The tempo in force, after the shifter clamped it to its range.
    std::int32_t tempoPercent() const { return m_shifter.tempoPercent(); }
    // Frames written into the ring since the last restart.
    std::int64_t framesWritten() const { return m_framesWritten.load(std::memory_order_acquire); }
    const timeline::SectionPolicy &sections() const { return m_sections; }
    const SourceFeederConfig &config() const { return m_config; }

    // Conversions at the feeder's rate, split into whole seconds and a
    // remainder so long sources do not overflow; 0 for 0 or less.
    std::int64_t framesToNs(std::int64_t frames) const;
    std::int64_t nsToFrames(std::int64_t ns) const;

private:
    bool restartAxis(std::int64_t positionNs);
    void anchorAt(std::int64_t positionNs);
    void pushRecord(std::int64_t mediaNs);
    bool writeBlock(std::uint64_t budget, StepResult &result);
    std::int64_t shiftIntoTap();
    void drainTail();
    bool applyDecision(const timeline::SectionDecision &decision);
    // Moves the decoder for a section decision; a failure ends decoding.
    bool seekDecoder(std::int64_t positionNs);

    codec::AudioDecoder m_decoder;
    codec::TempoShifter m_shifter;
    SourceFeederConfig m_config;
    rt::SpscRing *m_tap = nullptr;
    PlayheadMap *m_playheadMap = nullptr;
    std::int32_t m_rate = 48000;

    bool m_tempoPath = false;
    std::unique_ptr<rt::SpscRing> m_stretchRing;
    std::vector<std::vector<float>> m_scratch;
    std::vector<float *> m_scratchOut;
    std::vector<const float *> m_scratchIn;
    bool m_flushed = false;
    bool m_draining = false;

    timeline::SectionPolicy m_sections;
    std::atomic<std::int64_t> m_framesWritten{0};
    std::int64_t m_positionNs = 0;
    std::int64_t m_anchorNs = 0;
    std::int64_t m_decodedSinceAnchor = 0;
    std::int32_t m_pass = 0;
    bool m_open = false;
    std::atomic<bool> m_finished{false};
    std::string m_lastError;
};

} // namespace audioengine
