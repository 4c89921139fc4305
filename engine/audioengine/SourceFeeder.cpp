#include "engine/audioengine/SourceFeeder.h"

#include "engine/audioengine/PlayheadMap.h"
#include "engine/logging/Log.h"
#include "engine/rt/RtGuard.h"
#include "engine/rt/SpscRing.h"

#include <algorithm>
#include <limits>

namespace audioengine {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr int kMaxBlocksPerPump = 64;
constexpr int kMaxShiftRounds = 64;
// Decoded audio waiting for the tempo shifter.
constexpr std::uint64_t kStretchRingFrames = 4096;
constexpr std::uint64_t kScratchFrames = 1024;

// Only while no one reads the ring: both sides start again from frame 0.
void emptyRing(rt::SpscRing &ring)
{
    ring.writeCount.store(0, std::memory_order_release);
    ring.readCount.store(0, std::memory_order_release);
}

} // namespace

SourceFeeder::SourceFeeder() = default;

SourceFeeder::~SourceFeeder() = default;

std::int64_t SourceFeeder::framesToNs(std::int64_t frames) const
{
    if (frames <= 0)
        return 0;
    const std::int64_t rate = m_rate;
    return frames / rate * kNsPerSecond + frames % rate * kNsPerSecond / rate;
}

std::int64_t SourceFeeder::nsToFrames(std::int64_t ns) const
{
    if (ns <= 0)
        return 0;
    const std::int64_t rate = m_rate;
    return rate * (ns % kNsPerSecond) / kNsPerSecond + rate * (ns / kNsPerSecond);
}

bool SourceFeeder::open(const SourceFeederConfig &config, rt::SpscRing *tap, PlayheadMap *playheadMap)
{
    rt::assertNotInRtSection("SourceFeeder::open");
    close();
    m_lastError.clear();

    if (config.sampleRate <= 0 || config.channels <= 0 || !tap || !playheadMap) {
        m_lastError = "invalid source config";
        return false;
    }
    if (config.channels != tap->channels) {
        m_lastError = "tap ring channel count does not match the source config";
        return false;
    }
    if (config.sampleRate != playheadMap->sampleRate()) {
        m_lastError = "playhead map sample rate does not match the source config";
        return false;
    }
    if (!m_decoder.open(config.path, config.sampleRate, config.channels)) {
        m_lastError = m_decoder.lastError();
        return false;
    }

    m_config = config;
    m_tap = tap;
    m_playheadMap = playheadMap;
    m_rate = config.sampleRate;
    m_pass = 0;
    m_open = true;

    m_shifter.setTempoPercent(config.tempoPercent);
    m_tempoPath = m_shifter.tempoPercent() != 100;
    m_flushed = false;
    if (m_tempoPath) {
        if (!m_shifter.init(m_rate, config.channels)) {
            m_lastError = "tempo shifter init failed";
            close();
            return false;
        }
        // Everything pump needs is made here, so pumping never allocates.
        m_stretchRing = std::make_unique<rt::SpscRing>(config.channels, kStretchRingFrames);
        m_scratch.assign(static_cast<std::size_t>(config.channels), std::vector<float>(kScratchFrames, 0.0f));
        for (std::vector<float> &plane : m_scratch) {
            m_scratchOut.push_back(plane.data());
            m_scratchIn.push_back(plane.data());
        }
    }

    const std::int64_t durationNs = config.durationNs >= 1 ? config.durationNs : m_decoder.durationNs();
    m_sections.setCues(config.cues, std::max<std::int64_t>(0, durationNs));
    m_sections.setLoopLimit(config.loopCount == 1 ? -1 : config.loopCount);

    if (!restartAxis(m_sections.startPositionNs())) {
        close();
        return false;
    }
    return true;
}

void SourceFeeder::close()
{
    m_decoder.reportSkippedPackets();
    m_open = false;
    m_finished.store(false, std::memory_order_release);
    m_draining = false;
    m_flushed = false;
    m_tempoPath = false;
    m_tap = nullptr;
    m_playheadMap = nullptr;
    m_framesWritten.store(0, std::memory_order_release);
    m_positionNs = 0;
    m_anchorNs = 0;
    m_decodedSinceAnchor = 0;
    m_pass = 0;
    m_stretchRing.reset();
    m_scratch.clear();
    m_scratchOut.clear();
    m_scratchIn.clear();
}

bool SourceFeeder::restartAxis(std::int64_t positionNs)
{
    emptyRing(*m_tap);
    m_playheadMap->reset();
    if (m_tempoPath) {
        emptyRing(*m_stretchRing);
        m_shifter.reset();
        m_flushed = false;
    }
    m_draining = false;
    m_framesWritten.store(0, std::memory_order_release);
    m_finished.store(false, std::memory_order_release);

    if (!m_decoder.seek(positionNs)) {
        m_lastError = m_decoder.lastError();
        return false;
    }
    anchorAt(positionNs);
    m_sections.setCurrentSectionForPosition(positionNs);
    pushRecord(positionNs);
    return true;
}

void SourceFeeder::anchorAt(std::int64_t positionNs)
{
    m_anchorNs = positionNs;
    m_positionNs = positionNs;
    m_decodedSinceAnchor = 0;
}

void SourceFeeder::pushRecord(std::int64_t mediaNs)
{
    m_playheadMap->push(PlayheadRecord{m_framesWritten.load(std::memory_order_relaxed), mediaNs,
                                       m_sections.current(), m_pass, m_shifter.tempoPercent()});
}

bool SourceFeeder::seekDecoder(std::int64_t positionNs)
{
    if (m_decoder.seek(positionNs))
        return true;
    m_lastError = m_decoder.lastError();
    m_finished.store(true, std::memory_order_release);
    return false;
}

bool SourceFeeder::seek(std::int64_t positionNs)
{
    rt::assertNotInRtSection("SourceFeeder::seek");
    if (!m_open) {
        m_lastError = "seek before open";
        return false;
    }
    m_pass = 0;
    return restartAxis(std::max<std::int64_t>(0, positionNs));
}

bool SourceFeeder::continueToNextSection()
{
    rt::assertNotInRtSection("SourceFeeder::continueToNextSection");
    if (!m_open) {
        m_lastError = "continue before open";
        return false;
    }
    const timeline::SectionDecision decision = m_sections.continueToNextSection();
    if (decision.action == timeline::SectionDecision::kNone)
        return false;
    return applyDecision(decision);
}

void SourceFeeder::beginFinishing()
{
    // The source has reached its end: damage it stepped over is told now,
    // not when the source is unloaded.
    m_decoder.reportSkippedPackets();
    if (m_tempoPath)
        m_draining = true;
    else
        m_finished.store(true, std::memory_order_release);
}

bool SourceFeeder::pump()
{
    rt::assertNotInRtSection("SourceFeeder::pump");
    if (!m_open || isFinished())
        return true;
    if (m_draining) {
        drainTail();
        return true;
    }

    for (int block = 0; block < kMaxBlocksPerPump; ++block) {
        if (m_tap->freeSpace() <= m_tap->capacity / 8)
            return true;

        const std::int64_t boundaryNs = m_sections.nextBoundaryNs();
        if (boundaryNs < 0 || m_positionNs < boundaryNs) {
            const std::uint64_t budget =
                boundaryNs < 0 ? std::numeric_limits<std::uint64_t>::max()
                               : static_cast<std::uint64_t>(
                                     std::max<std::int64_t>(1, nsToFrames(boundaryNs - m_positionNs)));
            StepResult step;
            const bool ok = writeBlock(budget, step);
            m_framesWritten.fetch_add(step.written, std::memory_order_acq_rel);
            m_decodedSinceAnchor += step.decoded;
            m_positionNs = m_anchorNs + framesToNs(m_decodedSinceAnchor);
            if (!ok) {
                logging::logf(logging::Level::Warning, "audio", "decoding %s failed: %s", m_config.path.c_str(),
                              m_lastError.c_str());
                m_decoder.reportSkippedPackets();
                return false;
            }
            if (step.decoded == 0 && step.written == 0) {
                if (m_decoder.exhausted())
                    m_finished.store(true, std::memory_order_release);
                return true;
            }
        }

        if (boundaryNs >= 0 && m_positionNs >= boundaryNs) {
            if (!applyDecision(m_sections.advanceTo(m_positionNs)))
                return false;
            if (isFinished() || m_draining)
                return true;
        }
    }
    return true;
}

bool SourceFeeder::writeBlock(std::uint64_t budget, StepResult &result)
{
    rt::SpscRing *target = m_tempoPath ? m_stretchRing.get() : m_tap;
    const std::uint64_t before = target->writeCount.load(std::memory_order_relaxed);
    const bool ok = m_decoder.pump(target, budget);
    result.decoded = static_cast<std::int64_t>(target->writeCount.load(std::memory_order_relaxed) - before);
    if (!m_tempoPath)
        result.written = result.decoded;
    if (!ok) {
        m_lastError = m_decoder.lastError();
        m_finished.store(true, std::memory_order_release);
        return false;
    }
    if (!m_tempoPath)
        return true;

    if (result.decoded == 0 && m_decoder.exhausted() && m_stretchRing->unread() == 0 && !m_flushed) {
        m_shifter.flush();
        m_flushed = true;
    }
    result.written = shiftIntoTap();
    return true;
}

std::int64_t SourceFeeder::shiftIntoTap()
{
    std::int64_t total = 0;
    for (int round = 0; round < kMaxShiftRounds; ++round) {
        const std::uint64_t room = m_tap->freeSpace();
        if (room == 0)
            break;
        const std::uint64_t held = m_stretchRing->available();
        if (held > 0) {
            const std::uint64_t frames = std::min(held, kScratchFrames);
            for (std::vector<float> &plane : m_scratch)
                std::fill(plane.begin(), plane.end(), 0.0f);
            m_stretchRing->read(m_scratchOut.data(), frames);
            m_shifter.put(m_scratchIn.data(), frames);
        }
        const std::uint64_t received = m_shifter.receive(m_scratchOut.data(), std::min(room, kScratchFrames));
        if (received == 0)
            break;
        m_tap->write(m_scratchIn.data(), received);
        total += static_cast<std::int64_t>(received);
    }
    return total;
}

void SourceFeeder::drainTail()
{
    m_framesWritten.fetch_add(shiftIntoTap(), std::memory_order_acq_rel);
    if (m_stretchRing->unread() > 0)
        return;
    if (!m_flushed) {
        m_shifter.flush();
        m_flushed = true;
    }
    m_framesWritten.fetch_add(shiftIntoTap(), std::memory_order_acq_rel);
    if (m_shifter.available() == 0) {
        m_finished.store(true, std::memory_order_release);
        m_draining = false;
    }
}

bool SourceFeeder::applyDecision(const timeline::SectionDecision &decision)
{
    using timeline::SectionDecision;
    switch (decision.action) {
    case SectionDecision::kNone:
        return true;
    case SectionDecision::kNextSection:
        m_pass = 0;
        // The next section starts where this one ended: no seek, only a new
        // record so the playhead reports the new section.
        if (decision.targetNs < 0) {
            pushRecord(m_positionNs);
            return true;
        }
        if (!seekDecoder(decision.targetNs))
            return false;
        anchorAt(decision.targetNs);
        pushRecord(decision.targetNs);
        return true;
    case SectionDecision::kLoopBack:
        if (nsToFrames(m_sections.loopEndNs() - m_sections.loopStartNs()) >= 1) {
            ++m_pass;
            if (!seekDecoder(decision.targetNs))
                return false;
            anchorAt(decision.targetNs);
            pushRecord(decision.targetNs);
            return true;
        }
        // A loop shorter than one frame would spin in place without playing
        // anything; it is left for the next section.
        {
            const SectionDecision next = m_sections.continueToNextSection();
            if (next.action != SectionDecision::kNone)
                return applyDecision(next);
        }
        beginFinishing();
        return true;
    default:
        beginFinishing();
        return true;
    }
}

} // namespace audioengine
