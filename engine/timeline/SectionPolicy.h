#pragma once

#include "engine/timeline/CuePoint.h"
#include "engine/timeline/Section.h"
#include "engine/timeline/SectionDecision.h"

#include <cstdint>
#include <vector>

namespace timeline {

// Turns a source's cue points and duration into the ordered sections it plays
// through, and decides at each section's end whether to loop back, move on
// or finish. Belongs to one source feeder and is used only on the thread
// working for it, so it has no locking of its own.
class SectionPolicy
{
public:
    // Rebuilds the sections and arms the first. The loop limit is kept.
    void setCues(const std::vector<CuePoint> &cues, std::int64_t durationNs);

    // Makes section i current with a fresh loop count; out of range: no-op.
    void armSection(std::int32_t i);
    void reset();
    void clearLoopState();

    std::int32_t sectionIndexForPosition(std::int64_t pos) const;
    // Re-arms the section a seek landed in.
    void setCurrentSectionForPosition(std::int64_t pos);

    // The cue-in and cue-out of the playable range; 0 with no sections.
    std::int64_t startPositionNs() const;
    std::int64_t endPositionNs() const;
    // The current section's end; -1 once every section has finished.
    std::int64_t nextBoundaryNs() const;

    // Called when decoding reaches or passes the current section's end.
    SectionDecision advanceTo(std::int64_t pos);
    // The operator lets a loop go on: leave for the next section at once.
    SectionDecision continueToNextSection();

    // How many times a loop section plays in total; 0 or less: no limit.
    void setLoopLimit(std::int32_t limit) { m_loopLimit = limit; }
    std::int32_t loopLimit() const { return m_loopLimit; }

    const std::vector<CuePoint> &cues() const { return m_cues; }
    const std::vector<Section> &sections() const { return m_sections; }
    std::int64_t durationNs() const { return m_durationNs; }
    // Equal to the section count after the last section finished.
    std::int32_t current() const { return m_current; }
    std::int32_t loopCount() const { return m_loopCount; }
    bool loopActive() const { return m_loopActive; }
    std::int64_t loopStartNs() const { return m_loopStartNs; }
    std::int64_t loopEndNs() const { return m_loopEndNs; }

private:
    std::int32_t sectionCount() const;
    bool currentInRange() const;

    std::vector<CuePoint> m_cues;
    std::vector<Section> m_sections;
    std::int64_t m_durationNs = 0;
    std::int32_t m_current = 0;
    std::int32_t m_loopLimit = 0;
    std::int32_t m_loopCount = 0;
    bool m_loopActive = false;
    std::int64_t m_loopStartNs = 0;
    std::int64_t m_loopEndNs = 0;
};

} // namespace timeline
